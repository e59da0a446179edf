.PHONY: demo test test-all sanitize fuzz

# Builds tabvane with nothing but what it needs, then converts a shipped
# example and shows the CSV.
demo:
	@scripts/setup demo
	@.venv/bin/tabvane --codes examples/trade.px

# The C++ tests and the Python suite on this interpreter.
test:
	scripts/test

# The same, then the Python suite on every other CPython the machine has.
test-all:
	scripts/test all

# The same tests under AddressSanitizer and UBSan.
sanitize:
	scripts/sanitize

# libFuzzer over the engine; make fuzz SECONDS=3600 runs it for an hour.
SECONDS ?= 60
fuzz:
	scripts/fuzz $(SECONDS)
