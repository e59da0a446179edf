.PHONY: demo test

# Converts the shipped example and shows the CSV.
demo:
	@scripts/setup
	@mkdir -p build
	@.venv/bin/python -c "import tabvane; tabvane.convert('examples/trade.px', 'build/trade.csv', include_codes=True)"
	@cat build/trade.csv

test:
	scripts/test
