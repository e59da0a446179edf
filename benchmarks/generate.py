"""Writes realistic PX files for the benchmarks, the same bytes for the same seed."""

import argparse
import math
import random

WORDS = ["Total", "North", "South", "region", "Zürich", "Göteborg", "Ålesund", "men", "women",
         "aged 15-24", "industry", "services", "Côte d'Ivoire", "São Paulo", "Kraków", "export",
         "import", "households", "enterprises", "public sector", "Århus", "Łódź", "Málaga"]


def label(rng, low, high):
    """A label of `low` to `high` bytes; some need quoting in the CSV."""
    target = rng.randint(low, high)
    text = rng.choice(WORDS)
    while len(text.encode()) < target:
        text += " " + rng.choice(WORDS)
    text = text.encode()[:target].decode(errors="ignore").strip()
    if rng.random() < 0.1:
        text = text[: max(1, len(text) - 5)] + ", all"  # a comma: a quoted field
    # Quotes appear as apostrophes (Côte d'Ivoire): PX has no way to escape a
    # double quote inside a label that every reader understands.
    return text


def dimension_sizes(cells, count):
    """Sizes whose product is `cells`, the last ones the largest."""
    base = max(2, round(cells ** (1 / count)))
    sizes = [max(2, base // 2 + i) for i in range(count - 1)]
    rest = cells / math.prod(sizes)
    return sizes + [max(1, math.ceil(rest))]


def quoted(items):
    return ",".join(f'"{item}"' for item in items)


def write_px(path, cells, dims=5, seed=1, label_range=(5, 40), missing=0.05):
    rng = random.Random(seed)
    sizes = dimension_sizes(cells, dims)
    names = [f"dimension {i}" for i in range(dims)]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write('CHARSET="ANSI";\nAXIS-VERSION="2013";\nLANGUAGE="en";\nMATRIX="BENCH";\n')
        f.write('TITLE="Benchmark cube";\nCONTENTS="Benchmark";\nUNITS="number";\n')
        f.write(f"STUB={quoted(names[:-2])};\nHEADING={quoted(names[-2:])};\n")
        for index, (name, size) in enumerate(zip(names, sizes)):
            f.write(f'VALUES("{name}")={quoted(label(rng, *label_range) for _ in range(size))};\n')
            f.write(f'CODES("{name}")={quoted(f"{index}{i:04d}" for i in range(size))};\n')
        f.write("DATA=\n")
        total = math.prod(sizes)
        line = []
        for _ in range(total):
            line.append('"."' if rng.random() < missing else str(rng.randint(0, 99999)))
            if len(line) == 10:
                f.write(" ".join(line) + "\n")
                line = []
        f.write(" ".join(line) + ";\n")
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("--cells", type=int, default=1_000_000)
    parser.add_argument("--dims", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    print(write_px(args.path, args.cells, args.dims, args.seed))


if __name__ == "__main__":
    main()
