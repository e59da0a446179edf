"""Times tabvane against the floor of writing its output, and against pyaxis.

Every case runs in a child process of its own, several times; the table shows
medians, and each case's peak resident memory against the input's size.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

import generate

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "out"
CORPUS_FILE = HERE.parents[1] / "shared" / "corpus" / "utf8" / "px2csv-go__statfin_ehk_pxt_005_en.px"

# Each child prints the seconds its own work took, so interpreter start-up and
# imports are not counted, then its peak resident memory: a forked child's
# rusage would also count the peak of the process that started it.
PEAK = """
with open("/proc/self/status") as status:
    print(next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:")))
"""
PATH_MODE = """
import sys, time, tabvane
codes = sys.argv[3] == "1"
start = time.perf_counter()
tabvane.convert(sys.argv[1], sys.argv[2], include_codes=codes)
print(time.perf_counter() - start)
""" + PEAK
OBJECT_MODE = """
import sys, time, tabvane
start = time.perf_counter()
with open(sys.argv[1], "rb") as px, open(sys.argv[2], "wb") as out:
    tabvane.convert(px, out)
print(time.perf_counter() - start)
""" + PEAK
WRITE_CALLS = """
import sys, time
calls, length = int(sys.argv[3]), int(sys.argv[4])
line = b"x" * (length - 1) + b"\\n"
start = time.perf_counter()
with open(sys.argv[2], "wb") as out:
    write = out.write
    for _ in range(calls):
        write(line)
print(time.perf_counter() - start)
""" + PEAK
# The floor: the CSV's bytes, already in memory, written to a new file.
WRITE_FROM_MEMORY = """
import sys, time
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
with open(sys.argv[2], "wb") as out:
    out.write(data)
print(time.perf_counter() - start)
""" + PEAK
PYAXIS = """
import sys, time, pyaxis.pyaxis as pyaxis
start = time.perf_counter()
px = pyaxis.parse(uri=sys.argv[1], encoding="utf-8")
px["DATA"].to_csv(sys.argv[2], index=False)
print(time.perf_counter() - start)
""" + PEAK


READ_TO_CSV = """
import sys, time, tabvane
start = time.perf_counter()
tabvane.read(sys.argv[1]).to_csv(sys.argv[2])
print(time.perf_counter() - start)
""" + PEAK
# The DataFrame routes: each child ends holding the table in memory.
# pandas is imported first, as the read_csv route imports it, and pyarrow.table
# looks for it on first use.
ARROW = """
import sys, time, tabvane, pyarrow, pandas
start = time.perf_counter()
table = pyarrow.table(tabvane.read(sys.argv[1]))
print(time.perf_counter() - start)
""" + PEAK
ARROW_BASELINE = """
import time, tabvane, pyarrow, pandas
print(0.0)
""" + PEAK
CONVERT_THEN_READ_CSV = """
import sys, time, tabvane, pandas
start = time.perf_counter()
tabvane.convert(sys.argv[1], sys.argv[2])
frame = pandas.read_csv(sys.argv[2], engine="pyarrow")
print(time.perf_counter() - start)
""" + PEAK
PYAXIS_FRAME = """
import sys, time, pyaxis.pyaxis as pyaxis
start = time.perf_counter()
px = pyaxis.parse(uri=sys.argv[1], encoding="utf-8")
print(time.perf_counter() - start)
""" + PEAK


def run_child(command, timed_inside, target):
    """Seconds and peak resident bytes of one child process."""
    # Every case writes a new file: replacing a large one costs the kernel
    # time that would blur the comparison.
    target.unlink(missing_ok=True)
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    out, err = child.stdout.read(), child.stderr.read()
    child.stdout.close()
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError(f"{command[:3]} failed: {err.decode(errors='replace')[-500:]}")
    if not timed_inside:
        return elapsed, usage.ru_maxrss * 1024
    seconds, peak = out.split()[-2:]
    return float(seconds), int(peak)


def python_case(code, source, target, *args):
    return [sys.executable, "-c", code, str(source), str(target), *map(str, args)], True, target


def measure(command, repetitions):
    runs = [run_child(*command) for _ in range(repetitions)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs)


def cli_path():
    found = shutil.which("tabvane", path=os.path.dirname(sys.executable))
    return found or shutil.which("tabvane")


def arrow_available():
    check = subprocess.run([sys.executable, "-c", "import pyarrow, pandas"], capture_output=True)
    return check.returncode == 0


def pyaxis_available():
    check = subprocess.run([sys.executable, "-c", "import pyaxis.pyaxis"], capture_output=True)
    return check.returncode == 0


def windows_1252_copy(px):
    """The file in Windows-1252, with CHARSET="ANSI" so that auto finds the code page."""
    target = OUT / (px.stem + "-1252.px")
    if not target.exists():
        text = px.read_bytes().decode("utf-8").encode("cp1252", errors="replace")
        target.write_bytes(b'CHARSET="ANSI";\n' + text)
    return target


def cases(px, csv, repetitions, with_pyaxis):
    """(name, command, repetitions) for every case on one input."""
    scratch = OUT / "scratch.csv"
    yield "path mode", python_case(PATH_MODE, px, csv, 0), repetitions
    yield "floor: write the CSV", python_case(WRITE_FROM_MEMORY, csv, scratch), repetitions
    yield "path mode, codes+labels", python_case(PATH_MODE, px, scratch, 1), repetitions
    yield "file objects", python_case(OBJECT_MODE, px, scratch), repetitions
    with open(csv, "rb") as f:
        calls = sum(1 for _ in f)
    length = max(1, round(csv.stat().st_size / calls))
    yield "floor: Python write calls", python_case(WRITE_CALLS, px, scratch, calls, length), repetitions
    cli = cli_path()
    if cli:
        yield "command line", ([cli, "-o", str(scratch), str(px)], False, scratch), repetitions
        yield "command line, --encoding keep", ([cli, "--encoding", "keep", "-o", str(scratch), str(px)], False,
                                                scratch), repetitions
        if px != CORPUS_FILE:  # the real file stays where it lies
            ansi = windows_1252_copy(px)
            yield "command line, Windows-1252 copy", ([cli, "-o", str(scratch), str(ansi)], False, scratch), repetitions
    yield "read().to_csv", python_case(READ_TO_CSV, px, scratch), repetitions
    if arrow_available():
        yield "pyarrow.table(read())", python_case(ARROW, px, scratch), repetitions
        yield "baseline: import pyarrow", python_case(ARROW_BASELINE, px, scratch), 1
        yield "convert + pandas.read_csv", python_case(CONVERT_THEN_READ_CSV, px, scratch), repetitions
    if with_pyaxis:
        yield "pyaxis + to_csv", python_case(PYAXIS, px, scratch), 1
        yield "pyaxis DataFrame", python_case(PYAXIS_FRAME, px, scratch), 1


def report(title, px, csv, cells, results):
    size_in = px.stat().st_size
    size_out = csv.stat().st_size
    floor = results["floor: write the CSV"][0]
    peer = results.get("pyaxis + to_csv", (None,))[0]
    print(f"\n{title}: {cells:,} cells, PX {size_in / 1e6:.1f} MB, CSV {size_out / 1e6:.1f} MB")
    print(f"{'case':28} {'seconds':>8} {'Mcells/s':>9} {'MB/s':>7} {'x floor':>8} "
          f"{'x faster than pyaxis':>20} {'peak MB':>8} {'peak/input':>10}")
    for name, (seconds, peak) in results.items():
        if name.startswith("baseline"):
            continue
        faster = f"{peer / seconds:.1f}" if peer and not name.startswith("pyaxis") else "-"
        print(f"{name:28} {seconds:8.3f} {cells / seconds / 1e6:9.2f} {size_out / seconds / 1e6:7.0f} "
              f"{seconds / floor:8.2f} {faster:>20} {peak / 1e6:8.1f} {peak / size_in:10.2f}")
    report_targets(px, cells, results)


def index_bytes_per_cell(px):
    """The bytes one row takes in the dictionary indices of the default table."""
    import tabvane

    return sum(1 if len(d.labels) <= 0x7F else 2 if len(d.labels) <= 0x7FFF else 4
               for d in tabvane.read(px).dimensions)


def report_targets(px, cells, results):
    """The reader's figures against its targets."""
    def seconds(name):
        return results.get(name, (None,))[0]

    lines = []
    if seconds("command line, --encoding keep"):
        keep = seconds("command line, --encoding keep")
        lines.append(f"--encoding auto / keep on UTF-8: {seconds('command line') / keep:.3f}")
        if seconds("command line, Windows-1252 copy"):
            lines.append(f"Windows-1252 copy, transcoded / UTF-8 kept: "
                         f"{seconds('command line, Windows-1252 copy') / keep:.3f}")
    if seconds("read().to_csv"):
        lines.append(f"read().to_csv / path mode: {seconds('read().to_csv') / seconds('path mode'):.3f} (target <= 1.05)")
    arrow = seconds("pyarrow.table(read())")
    if arrow:
        lines.append(f"convert + read_csv / arrow: {seconds('convert + pandas.read_csv') / arrow:.1f}x (target >= 10)")
        if seconds("pyaxis DataFrame"):
            lines.append(f"pyaxis DataFrame / arrow: {seconds('pyaxis DataFrame') / arrow:.1f}x (target >= 30)")
        budget = px.stat().st_size + 8 * cells + index_bytes_per_cell(px) * cells + 32e6
        # What the interpreter with pyarrow loaded takes before any table is made.
        peak = results["pyarrow.table(read())"][1] - results["baseline: import pyarrow"][1]
        lines.append(f"arrow peak above the baseline {peak / 1e6:.1f} MB, budget {budget / 1e6:.1f} MB "
                     f"(input + 8 B/cell + indices + 32 MB): {'within' if peak <= budget else 'OVER'}")
    for line in lines:
        print("  " + line)


def chart(all_results, path):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\n(matplotlib not installed: no chart; pip install '.[bench]')")
        return
    fig, axes = plt.subplots(len(all_results), 1, figsize=(9, 2.8 * len(all_results)), squeeze=False)
    for ax, (title, results) in zip(axes[:, 0], all_results.items()):
        names = list(results)
        ax.barh(names, [results[n][0] for n in names], color="#3a7ca5")
        ax.set_xscale("log")
        ax.set_title(title, fontsize=10)
        ax.set_xlabel("seconds (median, log scale)")
        ax.invert_yaxis()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"\nchart: {path}")


def inputs(quick):
    specs = [("realistic cube, 1 M cells", "c1m.px", 1_000_000, 5, (5, 40))]
    if not quick:
        specs += [("realistic cube, 10 M cells", "c10m.px", 10_000_000, 5, (5, 40)),
                  ("short-row cube, 10 M cells", "short10m.px", 10_000_000, 3, (2, 5))]
    for title, name, cells, dims, label_range in specs:
        path = OUT / name
        if not path.exists():
            generate.write_px(path, cells, dims, seed=1, label_range=label_range)
        yield title, path
    if CORPUS_FILE.exists() and not quick:
        yield "real file: statfin_ehk_pxt_005_en (CR LF, 95 % missing)", CORPUS_FILE


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="only the 1 M-cell cube")
    parser.add_argument("--no-pyaxis", action="store_true")
    parser.add_argument("--chart", type=pathlib.Path, default=OUT / "benchmark.png",
                        help="where the PNG bar chart goes")
    args = parser.parse_args()
    OUT.mkdir(exist_ok=True)
    with_pyaxis = not args.no_pyaxis and pyaxis_available()
    if not with_pyaxis:
        print("(pyaxis not importable: its column is left out; pip install '.[bench]')")
    all_results = {}
    for title, px in inputs(args.quick):
        csv = OUT / "out.csv"
        results = {}
        for name, command, repetitions in cases(px, csv, args.repetitions, with_pyaxis):
            results[name] = measure(command, repetitions)
        with open(csv, "rb") as f:
            cells = sum(1 for _ in f) - 1
        report(title, px, csv, cells, results)
        all_results[title] = results
    chart(all_results, args.chart)


if __name__ == "__main__":
    main()
