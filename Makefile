.PHONY: demo test

# Converts the shipped example and shows the CSV.
demo:
	@scripts/setup
	@.venv/bin/tabvane --codes examples/trade.px

test:
	scripts/test
