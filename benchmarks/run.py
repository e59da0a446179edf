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
# argv[3]: the threads, or "all" for the default, every core the process may use.
READ_TO_CSV = """
import sys, time, tabvane
threads = None if sys.argv[3] == "all" else int(sys.argv[3])
start = time.perf_counter()
tabvane.read(sys.argv[1]).to_csv(sys.argv[2], threads=threads)
print(time.perf_counter() - start)
""" + PEAK
# The DataFrame routes: each child ends holding the table in memory.
# pandas is imported first, as the read_csv route imports it, and pyarrow.table
# looks for it on first use.
ARROW = """
import sys, time, tabvane, pyarrow, pandas
threads = None if sys.argv[3] == "all" else int(sys.argv[3])
start = time.perf_counter()
table = pyarrow.table(tabvane.read(sys.argv[1]).table(threads=threads))
print(time.perf_counter() - start)
""" + PEAK
ARROW_BASELINE = """
import time, tabvane, pyarrow, pandas
print(0.0)
""" + PEAK
CONVERT_THEN_READ_CSV = """
import sys, time, tabvane, pyarrow, pyarrow.csv, pandas
start = time.perf_counter()
tabvane.convert(sys.argv[1], sys.argv[2])
table = pyarrow.csv.read_csv(sys.argv[2])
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
    if os.environ.get("TABVANE_TOOL"):  # a build of the tool that is not installed
        return os.environ["TABVANE_TOOL"]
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


# Two cores of the machine, for the figures a 2-core machine would give.
TWO_CORES = ["taskset", "-c", "0,1"]


def pinned(command):
    """The same case on two cores: its default threads are then two."""
    argv, timed_inside, target = command
    return TWO_CORES + argv, timed_inside, target


def csv_cases(px, csv, repetitions):
    """(name, command, repetitions) for the CSV routes on one input."""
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
        for threads in ("1", "2"):
            yield f"command line -t {threads}", ([cli, "-t", threads, "-o", str(scratch), str(px)], False,
                                                  scratch), repetitions
        command = ([cli, "-o", str(scratch), str(px)], False, scratch)
        yield "command line", command, repetitions
        yield "command line, 2 cores", pinned(command), repetitions
        yield "command line, --encoding keep", ([cli, "--encoding", "keep", "-o", str(scratch), str(px)], False,
                                                scratch), repetitions
        if px != CORPUS_FILE:  # the real file stays where it lies
            ansi = windows_1252_copy(px)
            yield "command line, Windows-1252 copy", ([cli, "-o", str(ansi.with_suffix(".csv")), str(ansi)],
                                                      False, ansi.with_suffix(".csv")), repetitions
    for threads in ("1", "2"):
        yield f"read().to_csv, {threads} thread{'s' if threads != '1' else ''}", python_case(
            READ_TO_CSV, px, scratch, threads), repetitions
    yield "read().to_csv", python_case(READ_TO_CSV, px, scratch, "all"), repetitions
    yield "read().to_csv, 2 cores", pinned(python_case(READ_TO_CSV, px, scratch, "all")), repetitions


def arrow_cases(px, repetitions, with_pyaxis):
    """(name, command, repetitions) for the DataFrame routes on one input."""
    scratch = OUT / "scratch.csv"
    if arrow_available():
        yield "pyarrow.table(read()), 1 thread", python_case(ARROW, px, scratch, "1"), repetitions
        yield "pyarrow.table(read())", python_case(ARROW, px, scratch, "all"), repetitions
        yield "pyarrow.table(read()), 2 cores", pinned(python_case(ARROW, px, scratch, "all")), repetitions
        yield "baseline: import pyarrow", python_case(ARROW_BASELINE, px, scratch), 1
        yield "convert + pyarrow.csv.read_csv", python_case(CONVERT_THEN_READ_CSV, px, scratch), repetitions
        yield "convert + read_csv, 2 cores", pinned(python_case(CONVERT_THEN_READ_CSV, px, scratch)), repetitions
    if with_pyaxis:
        yield "pyaxis DataFrame", python_case(PYAXIS_FRAME, px, scratch), 1


def report(title, px, csv, cells, results):
    size_in = px.stat().st_size
    size_out = csv.stat().st_size
    floor = results.get("floor: write the CSV", (None,))[0]
    print(f"\n{title}: {cells:,} cells, PX {size_in / 1e6:.1f} MB, CSV {size_out / 1e6:.1f} MB")
    print(f"{'case':34} {'seconds':>8} {'Mcells/s':>9} {'MB/s':>7} {'x floor':>8} {'peak MB':>8} {'peak/input':>10}")
    for name, (seconds, peak) in results.items():
        if name.startswith("baseline"):
            continue
        against = f"{seconds / floor:8.2f}" if floor else f"{'-':>8}"
        print(f"{name:34} {seconds:8.3f} {cells / seconds / 1e6:9.2f} {size_out / seconds / 1e6:7.0f} "
              f"{against} {peak / 1e6:8.1f} {peak / size_in:10.2f}")
    report_targets(px, cells, results)


def index_bytes_per_cell(px):
    """The bytes one row takes in the dictionary indices of the default table."""
    import tabvane

    return sum(1 if len(d.labels) <= 0x7F else 2 if len(d.labels) <= 0x7FFF else 4
               for d in tabvane.read(px).dimensions)


def ratio_line(results, name, over, target, sign="<="):
    if name not in results or over not in results:
        return None
    ratio = results[name][0] / results[over][0]
    met = ratio <= target if sign == "<=" else ratio >= target
    return f"{name} / {over}: {ratio:.2f} (target {sign} {target}: {'met' if met else 'MISSED'})"


def report_targets(px, cells, results):
    """The figures against their targets; a shape's targets follow its name."""
    short = "short" in px.name
    floor = "floor: write the CSV"
    lines = [
        ratio_line(results, "read().to_csv", floor, 1.5 if short else 1.2),
        ratio_line(results, "command line", floor, 1.5 if short else 1.2),
        ratio_line(results, "read().to_csv, 2 cores", floor, 2.5 if short else 1.4),
        ratio_line(results, "command line, 2 cores", floor, 2.5 if short else 1.4),
        ratio_line(results, "path mode", floor, 2.5 if short else 1.4),
    ]
    if "command line, --encoding keep" in results:
        keep = results["command line, --encoding keep"][0]
        lines.append(f"--encoding auto / keep on UTF-8: {results['command line'][0] / keep:.3f}")
        if "command line, Windows-1252 copy" in results:
            lines.append(f"Windows-1252 copy, transcoded / UTF-8 kept: "
                         f"{results['command line, Windows-1252 copy'][0] / keep:.3f}")
    arrow = "pyarrow.table(read())"
    lines += [ratio_line(results, "convert + pyarrow.csv.read_csv", arrow, 10, ">="),
              ratio_line(results, "convert + read_csv, 2 cores", "pyarrow.table(read()), 2 cores", 3, ">="),
              ratio_line(results, "pyaxis DataFrame", arrow, 100, ">=")]
    if arrow in results:
        budget = px.stat().st_size + 8 * cells + index_bytes_per_cell(px) * cells + 32e6
        # What the interpreter with pyarrow loaded takes before any table is made.
        peak = results[arrow][1] - results["baseline: import pyarrow"][1]
        lines.append(f"arrow peak above the baseline {peak / 1e6:.1f} MB, budget {budget / 1e6:.1f} MB "
                     f"(input + 8 B/cell + indices + 32 MB): {'within' if peak <= budget else 'OVER'}")
    for line in filter(None, lines):
        print("  " + line)


# Instructions are counted by callgrind inside the sink alone, on two sizes of
# the same shape: the difference over the rows it adds leaves out every fixed
# cost. callgrind counts a `rep movsb` copy byte by byte, so the tool's copy of
# its blocks into the 2 MiB write buffer shows as about one instruction per
# byte of output; it is given apart.
COLUMNS_UNDER_CALLGRIND = """
import sys, tabvane
tabvane.read(sys.argv[1]).table(threads=1).__arrow_c_stream__()
"""


def callgrind_counts(command, function):
    out = OUT / "callgrind.out"
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    f"--toggle-collect={function}", *command], check=True, capture_output=True)
    annotated = subprocess.run(["callgrind_annotate", str(out)], check=True, capture_output=True, text=True).stdout
    total = copies = 0
    for line in annotated.splitlines():
        fields = line.split()
        if not fields or not fields[0].replace(",", "").isdigit():
            continue
        if "PROGRAM TOTALS" in line:
            total = int(fields[0].replace(",", ""))
        elif "__memcpy" in line or "__memmove" in line:
            copies += int(fields[0].replace(",", ""))
    return total, copies


def instructions_per_row():
    """Instructions a row on one thread: the CSV of the tool and the column fill, short and long rows."""
    if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
        print("\n(valgrind not installed: no instructions a row; apt-get install valgrind)")
        return
    cli = cli_path()
    print("\ninstructions a row on one thread (callgrind, two sizes, the difference over the rows added)")
    for shape, (dims, label_range), csv_target in (("short", (3, (2, 5)), 100), ("long", (5, (5, 40)), 200)):
        counts = {}
        for cells in (200_000, 400_000):
            px = OUT / f"{shape}-{cells}.px"
            if not px.exists():
                generate.write_px(px, cells, dims, seed=1, label_range=label_range)
            rows = tabvane_cells(px)
            csv = callgrind_counts([cli, "-t", "1", "-o", str(OUT / "scratch.csv"), str(px)], "tabvane::write_csv*")
            columns = callgrind_counts([sys.executable, "-c", COLUMNS_UNDER_CALLGRIND, str(px)],
                                       "tabvane::collect_columns*")
            counts[cells] = rows, csv, columns
        (rows_a, csv_a, cols_a), (rows_b, csv_b, cols_b) = counts[200_000], counts[400_000]
        added = rows_b - rows_a
        csv_rows = (csv_b[0] - csv_b[1] - csv_a[0] + csv_a[1]) / added
        buffer_copy = (csv_b[1] - csv_a[1]) / added
        fill = (cols_b[0] - cols_a[0]) / added
        print(f"  {shape} rows: CSV {csv_rows:.0f} (target <= {csv_target}; the copy into the write buffer "
              f"adds {buffer_copy:.0f}), column fill {fill:.0f} (target <= 120)")


def tabvane_cells(px):
    import tabvane

    return tabvane.read(px).cells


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
    """(title, path, groups of cases): the CSV on short and long rows, the
    DataFrame routes on 10 M cells of each."""
    specs = [("short rows, 4 M cells", "short4m.px", 4_000_000, 3, (2, 5), ("csv",)),
             ("long rows, 2 M cells", "long2m.px", 2_000_000, 5, (5, 40), ("csv",)),
             ("short rows, 10 M cells", "short10m.px", 10_000_000, 3, (2, 5), ("arrow",)),
             ("long rows, 10 M cells", "long10m.px", 10_000_000, 5, (5, 40), ("arrow",))]
    if quick:
        specs = [("short rows, 1 M cells", "short1m.px", 1_000_000, 3, (2, 5), ("csv", "arrow")),
                 ("long rows, 1 M cells", "long1m.px", 1_000_000, 5, (5, 40), ("csv", "arrow"))]
    for title, name, cells, dims, label_range, groups in specs:
        path = OUT / name
        if not path.exists():
            generate.write_px(path, cells, dims, seed=1, label_range=label_range)
        yield title, path, groups
    if CORPUS_FILE.exists() and not quick:
        yield "real file: statfin_ehk_pxt_005_en (CR LF, 95 % missing)", CORPUS_FILE, ("csv",)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="1 M-cell cubes only")
    parser.add_argument("--no-pyaxis", action="store_true")
    parser.add_argument("--no-callgrind", action="store_true", help="leave out the instructions a row")
    parser.add_argument("--chart", type=pathlib.Path, default=OUT / "benchmark.png",
                        help="where the PNG bar chart goes")
    args = parser.parse_args()
    OUT.mkdir(exist_ok=True)
    with_pyaxis = not args.no_pyaxis and pyaxis_available()
    if not with_pyaxis:
        print("(pyaxis not importable: its cases are left out; pip install '.[bench]')")
    print(f"{len(os.sched_getaffinity(0))} cores; '2 cores' cases run under taskset -c 0,1")
    all_results = {}
    for title, px, groups in inputs(args.quick):
        csv = OUT / "out.csv"
        if "csv" not in groups:
            subprocess.run(python_case(PATH_MODE, px, csv, 0)[0], check=True, capture_output=True)
        results = {}
        for name, command, repetitions in (csv_cases(px, csv, args.repetitions) if "csv" in groups else ()):
            results[name] = measure(command, repetitions)
        if "arrow" in groups:
            for name, command, repetitions in arrow_cases(px, args.repetitions, with_pyaxis):
                results[name] = measure(command, repetitions)
        with open(csv, "rb") as f:
            cells = sum(1 for _ in f) - 1
        report(title, px, csv, cells, results)
        all_results[title] = results
    if not args.no_callgrind:
        instructions_per_row()
    chart(all_results, args.chart)


if __name__ == "__main__":
    main()
