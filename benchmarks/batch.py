"""Times batch conversion: a few hundred PX files, by the tool with one worker
and with one per core, by a Python loop over convert, and by a thread pool
over tabvane.read(...).to_csv. Prints files/s, MB/s and the speed-ups."""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import tabvane

HERE = pathlib.Path(__file__).resolve().parent
UTF8 = HERE.parents[1] / "shared" / "corpus" / "utf8"


def tool_path():
    return shutil.which("tabvane", path=os.path.dirname(sys.executable)) or shutil.which("tabvane")


def make_inputs(folder, copies):
    """Every UTF-8 corpus file, `copies` times over."""
    inputs = []
    for n in range(copies):
        for source in sorted(UTF8.iterdir()):
            target = folder / f"{n}-{source.name}"
            shutil.copyfile(source, target)
            inputs.append(target)
    return inputs


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    return folder


def csv_path(out, source):
    return out / (source.name[:-3] + ".csv" if source.name.endswith(".px") else source.name + ".csv")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--copies", type=int, default=5, help="copies of the corpus (60 files each)")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(dir=HERE) as scratch:
        scratch = pathlib.Path(scratch)
        inputs = make_inputs(fresh(scratch / "in"), args.copies)
        megabytes = sum(p.stat().st_size for p in inputs) / 1e6
        out = scratch / "out"
        tool = tool_path()
        cases = {
            "tool -j 1": lambda: subprocess.run([tool, "--quiet", "-j", "1", "-d", fresh(out), *inputs], check=True),
            f"tool -j {cores}": lambda: subprocess.run([tool, "--quiet", "-d", fresh(out), *inputs], check=True),
            "Python loop over convert": lambda: [tabvane.convert(str(p), str(csv_path(fresh(out) if i == 0 else out, p)))
                                                 for i, p in enumerate(inputs)],
        }

        def pool():
            fresh(out)
            with concurrent.futures.ThreadPoolExecutor(cores) as workers:
                list(workers.map(lambda p: tabvane.read(p).to_csv(csv_path(out, p)), inputs))

        cases[f"{cores} threads over read().to_csv"] = pool
        print(f"{len(inputs)} files, {megabytes:.0f} MB of PX, {cores} cores")
        results = {name: min(timed(work) for _ in range(2)) for name, work in cases.items()}
        written = sum(p.stat().st_size for p in out.iterdir()) / 1e6
        print(f"{written:.0f} MB of CSV written by each case")
        base = results["tool -j 1"]
        for name, seconds in results.items():
            print(f"{name:32} {seconds:7.2f} s {len(inputs) / seconds:8.1f} files/s {megabytes / seconds:7.1f} MB/s in "
                  f"{written / seconds:7.0f} MB/s out {base / seconds:6.2f}x tool -j 1")


if __name__ == "__main__":
    main()
