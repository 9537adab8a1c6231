#!/usr/bin/env python3
"""The library's own instructions in each callgrind dump pj_bench --mode=callgrind made: the
dump's total less the inclusive cost of every call into the driver (SKF_*), the picture codec
(VN*) and the companion log library (ExtendOutputDebugString). Prints "<dump name>\t<own>"."""
import re
import subprocess
import sys
from pathlib import Path

EXCLUDED = re.compile(r"^\s*([\d,]+) \([^)]*\)\s+\S*?:(SKF_\w+|VN\w+|ExtendOutputDebugString) \[")


def own_instructions(dump):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", str(dump)],
                          capture_output=True, text=True, check=True).stdout
    total = None
    excluded = 0
    for line in text.splitlines():
        if "PROGRAM TOTALS" in line:
            total = int(line.split()[0].replace(",", ""))
            continue
        m = EXCLUDED.match(line)
        if m:
            excluded += int(m.group(1).replace(",", ""))
    return (total or 0) - excluded


def main():
    folder = Path(sys.argv[1])
    for dump in sorted(folder.glob("cg.*.*"), key=lambda p: int(p.name.split(".")[-1])):
        name = None
        with open(dump, errors="replace") as f:
            for line in f:
                if line.startswith("desc: Trigger: Client Request: "):
                    name = line.split(": ", 2)[2].strip().removeprefix("Client Request: ")
                    break
        if name:
            print(f"{name}\t{own_instructions(dump)}")


if __name__ == "__main__":
    main()
