"""Prints the seconds and peak memory of each output format against the long
CSV, through the tool and through px_table, on generated 10 M-cell cubes:
JSON-stat, Parquet (to_parquet, and DuckDB from the tool's CSV), and the Arrow
table that to_parquet hands to pyarrow, kept in memory.

Every case runs in a process of its own under /usr/bin/time, which gives its
peak resident memory; the seconds are the parent's, from start to exit, so
they include reading the PX file (and, for the module, starting Python).
Medians of the seconds, the largest peak. Each case writes a new file. The
tool is TABVANE_TOOL, else the one installed beside this interpreter.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

import generate
from run import OUT, cli_path, tabvane_cells

# Each format: the tool's arguments (None where the tool has not the format)
# and px_table's method. The CSV comes first: every other format is set against it.
FORMATS = {
    "csv": (["--format", "csv"], "to_csv"),
    "json-stat": (["--format", "json-stat"], "to_json_stat"),
    "parquet": (None, "to_parquet"),
}
SUFFIXES = {"csv": ".csv", "json-stat": ".json", "parquet": ".parquet"}

# The two shapes of run.py's 10 M-cell cubes: long labels make the CSV large,
# short ones make the cost per cell show.
CUBES = [("long rows, 10 M cells", "long10m.px", 10_000_000, 5, (5, 40)),
         ("short rows, 10 M cells", "short10m.px", 10_000_000, 3, (2, 5))]
QUICK_CUBES = [("long rows, 1 M cells", "long1m.px", 1_000_000, 5, (5, 40))]

MODULE = """
import sys, tabvane
getattr(tabvane.read(sys.argv[1]), sys.argv[3])(sys.argv[2], threads=int(sys.argv[4]))
"""
# What of to_parquet's time is the Arrow table's: the table kept in memory.
ARROW_IN_MEMORY = """
import sys, tabvane, pyarrow
table = pyarrow.table(tabvane.read(sys.argv[1]).table(threads=int(sys.argv[2])))
"""
# Parquet made by DuckDB from the CSV the tool writes.
DUCKDB_FROM_CSV = """
import sys, duckdb
duckdb.sql(f"COPY (SELECT * FROM read_csv('{sys.argv[1]}')) TO '{sys.argv[2]}'")
"""


def cube(name, cells, dims, label_range):
    path = OUT / name
    if not path.exists():
        generate.write_px(path, cells, dims, seed=1, label_range=label_range)
    return path


def run_once(command, target):
    """Seconds and peak resident bytes of one run of `command`."""
    if target is not None:
        target.unlink(missing_ok=True)
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError(f"{command[:3]} failed: {result.stderr[-500:]}")
    return seconds, int(result.stderr.split()[-1]) * 1024


def measure(command, target, repetitions):
    runs = [run_once(command, target) for _ in range(repetitions)]
    size = target.stat().st_size if target is not None else None
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs), size


def tool_path():
    return os.environ.get("TABVANE_TOOL") or cli_path()


def importable(name):
    return subprocess.run([sys.executable, "-c", f"import {name}"], capture_output=True).returncode == 0


def cases(px, threads):
    """(route, format, threads, command, target) for every case on one cube."""
    tool = tool_path()
    arrow = importable("pyarrow")
    for count in threads:
        for name, (arguments, method) in FORMATS.items():
            target = OUT / ("formats" + SUFFIXES[name])
            if tool and arguments is not None:
                yield "tool", name, count, [tool, "-q", "-t", str(count), *arguments, "-o", str(target), str(px)], target
            if name != "parquet" or arrow:
                yield "module", name, count, [sys.executable, "-c", MODULE, str(px), str(target), method, str(count)], target
        if arrow:
            yield "module", "arrow", count, [sys.executable, "-c", ARROW_IN_MEMORY, str(px), str(count)], None
    if tool and importable("duckdb"):
        csv, target = OUT / "duckdb.csv", OUT / "duckdb.parquet"
        subprocess.run([tool, "-q", "-o", str(csv), str(px)], check=True)
        yield "duckdb", "parquet", threads[-1], [sys.executable, "-c", DUCKDB_FROM_CSV, str(csv), str(target)], target


def report(title, px, cells, results):
    print(f"\n{title}: {cells:,} cells, PX {px.stat().st_size / 1e6:.1f} MB")
    print(f"{'route':7} {'format':10} {'threads':>7} {'seconds':>8} {'Mcells/s':>9} {'output MB':>10} "
          f"{'peak MB':>8} {'time/CSV':>9} {'peak/CSV':>9}")
    for (route, name, count), (seconds, peak, size) in results.items():
        # DuckDB's Parquet is set against the tool's CSV it is made from.
        csv_seconds, csv_peak, _ = results.get((route, "csv", count)) or results["tool", "csv", count]
        written = f"{size / 1e6:10.1f}" if size is not None else f"{'-':>10}"
        print(f"{route:7} {name:10} {count:7} {seconds:8.3f} {cells / seconds / 1e6:9.2f} {written} "
              f"{peak / 1e6:8.1f} {seconds / csv_seconds:9.2f} {peak / csv_peak:9.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="a 1 M-cell cube only")
    args = parser.parse_args()
    OUT.mkdir(exist_ok=True)
    if not tool_path():
        print("(the tabvane tool is not installed: only the module's rows)")
    threads = sorted({1, len(os.sched_getaffinity(0))})
    for title, name, asked, dims, label_range in QUICK_CUBES if args.quick else CUBES:
        px = cube(name, asked, dims, label_range)
        cells = tabvane_cells(px)
        results = {}
        for route, format_name, count, command, target in cases(px, threads):
            results[route, format_name, count] = measure(command, target, args.repetitions)
        report(title, px, cells, results)
    for suffix in set(SUFFIXES.values()):
        (OUT / ("formats" + suffix)).unlink(missing_ok=True)
    for scratch in ("duckdb.csv", "duckdb.parquet"):
        (OUT / scratch).unlink(missing_ok=True)


if __name__ == "__main__":
    main()
