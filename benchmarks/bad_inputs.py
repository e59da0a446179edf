"""Prints time and peak memory of the converter on each hostile input."""

import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import bad_inputs  # noqa: E402


def main():
    print(f"{'case':30} {'input MB':>9} {'seconds':>8} {'peak MB':>8}  outcome")
    with tempfile.TemporaryDirectory() as folder:
        source, target = pathlib.Path(folder, "in.px"), pathlib.Path(folder, "out.csv")
        for name, (writer, _, _) in bad_inputs.CASES.items():
            writer(source)
            result = subprocess.run([sys.executable, "-c", bad_inputs.CHILD, source, target],
                                    capture_output=True, text=True, check=True)
            seconds, peak, outcome = result.stdout.splitlines()
            if outcome == "ok":
                outcome = f"{bad_inputs.count_rows(target):,} rows"
            print(f"{name:30} {bad_inputs.input_size(source) / 1e6:9.1f} {float(seconds):8.3f} "
                  f"{int(peak) / 1e6:8.1f}  {outcome}")


if __name__ == "__main__":
    main()
