"""Converts a folder of PX files to CSV on a Dask cluster.

    python examples/dask_convert.py IN_DIR OUT_DIR                      # a local cluster
    python examples/dask_convert.py IN_DIR OUT_DIR --scheduler tcp://10.0.0.5:8786
    python examples/dask_convert.py IN_DIR OUT_DIR --workers 8 --codes --markers empty

Every IN_DIR/name.px or name.px.gz becomes OUT_DIR/name.csv, the same bytes
that `tabvane -d OUT_DIR` writes. Each worker reads its files itself, so
IN_DIR and OUT_DIR must be paths that every worker sees (a shared file
system). Without --scheduler, a local cluster of worker processes is started.
A file is written under a temporary name and renamed once complete; a file
that fails is reported, and the others go on. Needs `pip install
"tabvane[dask]"`.
"""

import argparse
import os
import pathlib
import sys


def csv_name(path):
    name = path.name
    if name.lower().endswith(".gz"):
        name = name[:-3]
    if name.lower().endswith(".px"):
        name = name[:-3]
    return name + ".csv"


def convert_one(source, target, read_options, csv_options):
    """Runs on a worker: one file, written whole or not at all."""
    import tabvane

    partial = f"{target}.part"
    try:
        tabvane.read(source, **read_options).to_csv(partial, **csv_options)
        os.replace(partial, target)
    except Exception as e:
        if os.path.exists(partial):
            os.unlink(partial)
        return f"{source}: {e}"
    return None


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input_dir", type=pathlib.Path)
    parser.add_argument("output_dir", type=pathlib.Path)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--codes", action="store_true")
    parser.add_argument("--no-labels", action="store_true")
    parser.add_argument("--skip-empty", action="store_true")
    parser.add_argument("--markers", choices=["keep", "bare", "empty"], default="keep")
    parser.add_argument("--encoding", default="auto")
    parser.add_argument("--language")
    return parser.parse_args(argv)


def main(argv=None):
    from dask.distributed import Client, LocalCluster

    args = parse_arguments(argv)
    sources = sorted(p for p in args.input_dir.iterdir()
                     if p.name.lower().endswith((".px", ".px.gz")) and p.is_file())
    args.output_dir.mkdir(parents=True, exist_ok=True)
    targets = [args.output_dir / csv_name(p) for p in sources]
    read_options = {"encoding": args.encoding, "language": args.language}
    csv_options = {"include_codes": args.codes, "include_labels": not args.no_labels,
                   "skip_empty": args.skip_empty, "markers": args.markers}
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None))
    with client:
        futures = client.map(convert_one, [str(s) for s in sources], [str(t) for t in targets],
                             read_options=read_options, csv_options=csv_options, pure=False)
        failures = [f for f in client.gather(futures) if f]
    for failure in failures:
        print(f"dask_convert: {failure}", file=sys.stderr)
    print(f"dask_convert: {len(sources) - len(failures)} files converted, {len(failures)} failed", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
