.PHONY: demo test sanitize fuzz

# Converts the shipped example and shows the CSV.
demo:
	@scripts/setup
	@.venv/bin/tabvane --codes examples/trade.px

test:
	scripts/test

# The same tests under AddressSanitizer and UBSan.
sanitize:
	scripts/sanitize

# libFuzzer over the engine; make fuzz SECONDS=3600 runs it for an hour.
SECONDS ?= 60
fuzz:
	scripts/fuzz $(SECONDS)
