#!/usr/bin/env python3
"""Sets the bench tables of the two widths side by side: one Markdown table, each row with the
32-bit figure, reference and ratio, then the 64-bit ones, and the goal; then the notes, those
that both widths give alike once, the others each after its width. A row that one width lacks
is shown with empty cells for it.

    bench_table.py TABLE32 TABLE64    the files that korvane_bench.exe of each width printed
"""
import sys


def read(path):
    """The rows (measurement -> cells) in their order, and the notes, of one bench table."""
    rows, order, notes = {}, [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("| Measurement") or line.startswith("|---"):
                continue
            if line.startswith("| "):
                cells = [cell.strip() for cell in line.strip("|").split(" | ")]
                if len(cells) != 5:
                    sys.exit(f"{path}: not a row of five cells: {line}")
                rows[cells[0]] = cells[1:]
                order.append(cells[0])
            elif line:
                notes.append(line)
    if not rows:
        sys.exit(f"{path}: no table")
    return rows, order, notes


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bench_table.py TABLE32 TABLE64")
    rows32, order32, notes32 = read(sys.argv[1])
    rows64, order64, notes64 = read(sys.argv[2])
    order = order32 + [what for what in order64 if what not in rows32]
    print("| Measurement | 32-bit KORVANE.dll | Reference | Ratio "
          "| 64-bit KORVANE.dll | Reference | Ratio | Goal |")
    print("|---|---|---|---|---|---|---|---|")
    for what in order:
        a = rows32.get(what, ["", "", "", ""])
        b = rows64.get(what, ["", "", "", ""])
        goal = a[3] if what in rows32 else b[3]
        if what in rows32 and what in rows64 and a[3] != b[3]:
            goal = f"{a[3]} (32-bit), {b[3]} (64-bit)"
        print(f"| {what} | {a[0]} | {a[1]} | {a[2]} | {b[0]} | {b[1]} | {b[2]} | {goal} |")
    # The notes that both widths give alike once, then each width's own.
    print()
    for note in notes32:
        if note in notes64:
            print(note)
    for name, notes, other in (("32-bit", notes32, notes64), ("64-bit", notes64, notes32)):
        for note in notes:
            if note not in other:
                print(f"{name}: {note}")


if __name__ == "__main__":
    main()
