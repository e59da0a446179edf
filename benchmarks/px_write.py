"""PX out beside the long CSV: seconds and peak memory to write a generated cube as CSV
(to_csv), as PX from the px_table (write), and as PX from a long pyarrow table (write).

Each route runs in a process of its own, which reads the file first; the figures are the
write's time and the process's peak RSS, with the peak after the read beside it."""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

ROUTE = r"""
import json, resource, sys, time, tabvane
route, source, target = sys.argv[1:]
px = tabvane.read(source)
table = None
if route == "px from rows":
    import pyarrow
    # Generated labels repeat within a dimension; codes do not.
    table = pyarrow.table(px.table(include_codes=True, include_labels=False))
read_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
if route == "csv":
    px.to_csv(target)
elif route == "px from px_table":
    tabvane.write(px, target)
else:
    tabvane.write(table, target)
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "read_peak_mb": read_peak / 1024, "peak_mb": peak / 1024}))
"""

ROUTES = ["csv", "px from px_table", "px from rows"]


def run(route, source, target):
    done = subprocess.run([sys.executable, "-c", ROUTE, route, str(source), str(target)],
                          capture_output=True, text=True, check=True)
    figures = json.loads(done.stdout)
    figures["mb_written"] = target.stat().st_size / 1e6
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cells", type=int, default=10_000_000)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        source = pathlib.Path(scratch) / "cube.px"
        subprocess.run([sys.executable, str(HERE / "generate.py"), str(source), "--cells", str(args.cells)],
                       check=True, capture_output=True)
        print(f"{args.cells:,} cells; best of {args.repetitions}")
        print(f"{'route':<18} {'seconds':>8} {'vs csv':>7} {'peak MB':>8} {'after read':>10} {'MB out':>7}")
        csv_seconds = None
        for route in ROUTES:
            target = pathlib.Path(scratch) / ("out.csv" if route == "csv" else "out.px")
            runs = [run(route, source, target) for _ in range(args.repetitions)]
            best = min(runs, key=lambda r: r["seconds"])
            csv_seconds = csv_seconds or best["seconds"]
            print(f"{route:<18} {best['seconds']:>8.2f} {best['seconds'] / csv_seconds:>6.2f}x "
                  f"{best['peak_mb']:>8.0f} {best['read_peak_mb']:>10.0f} {best['mb_written']:>7.1f}")


if __name__ == "__main__":
    main()
