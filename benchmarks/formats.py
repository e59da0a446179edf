"""Times writing one cube as each output format: the long CSV (module and
tool), Parquet through to_parquet, and Parquet made by DuckDB from the CSV.
Prints seconds, peak resident memory and the output's size for each.

Cases run in child processes as in run.py, whose helpers measure them.
"""

import argparse
import subprocess
import sys

import generate
import run

TO_CSV = """
import sys, time, tabvane
start = time.perf_counter()
tabvane.read(sys.argv[1]).to_csv(sys.argv[2], include_codes=sys.argv[3] == "1")
print(time.perf_counter() - start)
""" + run.PEAK
# pyarrow is imported before the clock starts, as a program that writes
# Parquet has it already.
TO_PARQUET = """
import sys, time, tabvane, pyarrow.parquet
start = time.perf_counter()
tabvane.read(sys.argv[1]).to_parquet(sys.argv[2], include_codes=sys.argv[3] == "1")
print(time.perf_counter() - start)
""" + run.PEAK
# The Arrow table to_parquet hands to pyarrow, kept in memory: what is left
# of to_parquet's time is the Parquet writer's.
TO_ARROW = """
import sys, time, tabvane, pyarrow
start = time.perf_counter()
table = pyarrow.table(tabvane.read(sys.argv[1]).table(include_codes=sys.argv[3] == "1"))
print(time.perf_counter() - start)
""" + run.PEAK
DUCKDB_FROM_CSV = """
import sys, time, duckdb
start = time.perf_counter()
duckdb.sql(f"COPY (SELECT * FROM read_csv('{sys.argv[1]}')) TO '{sys.argv[2]}'")
print(time.perf_counter() - start)
""" + run.PEAK


def cases(px, codes):
    """(name, command) for each format, with or without the code columns."""
    flag = "1" if codes else "0"
    csv, parquet = run.OUT / "formats.csv", run.OUT / "formats.parquet"
    yield "read().to_csv", run.python_case(TO_CSV, px, csv, flag)
    cli = run.cli_path()
    if cli:
        yield "command line", ([cli, *(["--codes"] if codes else []), "-o", str(csv), str(px)], False, csv)
    yield "pyarrow.table(read().table())", run.python_case(TO_ARROW, px, parquet, flag)
    yield "read().to_parquet", run.python_case(TO_PARQUET, px, parquet, flag)
    if importable("duckdb"):
        yield "duckdb: CSV to Parquet", run.python_case(DUCKDB_FROM_CSV, csv, run.OUT / "duckdb.parquet")


def importable(name):
    return subprocess.run([sys.executable, "-c", f"import {name}"], capture_output=True).returncode == 0


def report(title, px, cells, results):
    print(f"\n{title}: {cells:,} cells, PX {px.stat().st_size / 1e6:.1f} MB")
    print(f"{'case':30} {'seconds':>8} {'Mcells/s':>9} {'peak MB':>8} {'output MB':>10}")
    for name, (seconds, peak, size) in results.items():
        written = f"{size / 1e6:10.1f}" if size is not None else f"{'-':>10}"
        print(f"{name:30} {seconds:8.3f} {cells / seconds / 1e6:9.2f} {peak / 1e6:8.1f} {written}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--cells", type=int, default=10_000_000)
    args = parser.parse_args()
    if not importable("pyarrow"):
        raise SystemExit("to_parquet needs pyarrow: pip install '.[arrow]'")
    run.OUT.mkdir(exist_ok=True)
    px = run.OUT / f"long{args.cells // 1_000_000}m.px"
    if not px.exists():
        generate.write_px(px, args.cells, 5, seed=1, label_range=(5, 40))
    cells = None
    for codes in (False, True):
        results = {}
        # The CSV cases run first: DuckDB's case reads the CSV they leave.
        for name, command in cases(px, codes):
            seconds, peak = run.measure(command, args.repetitions)
            target = command[2]
            results[name] = seconds, peak, target.stat().st_size if target.exists() else None
            if cells is None and target.suffix == ".csv":
                with open(target, "rb") as f:
                    cells = sum(1 for _ in f) - 1
        report("labels and codes" if codes else "labels", px, cells, results)


if __name__ == "__main__":
    main()
