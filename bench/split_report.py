#!/usr/bin/env python3
"""The section of bench/report.md on the library's share of each export beside its driver's:
natively and in both Windows builds under Wine (pj_split_bench's TSV files split-<build>-<key>.tsv
in the results folder). Replaces the section between its markers in the report given, or appends
it.

    split_report.py RESULTS REPORT
"""
import csv
import os
import sys

BEGIN = "<!-- split: written by bench/split_report.py -->"
END = "<!-- /split -->"
BUILDS = [("native", "native"), ("win32", "x86 DLL under Wine"), ("win64", "x64 DLL under Wine")]


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, newline="") as f:
        return {row["export"]: row for row in csv.DictReader(f, delimiter="\t")}


def cell(row):
    if row is None:
        return "-"
    wall = float(row["wall_us"])
    lib = float(row["library_us"])
    share = 100.0 * lib / wall if wall > 0 else 0.0
    return f"{lib:.0f} of {wall:.0f} ({share:.0f}%)"


def section(results):
    lines = [BEGIN, "", "## The library's share, natively and under Wine", ""]
    machine = os.path.join(results, "machine.txt")
    if os.path.exists(machine):
        lines += [f"Machine: {open(machine).read().strip()}.", ""]
    lines += [
        "Each export of the client flow on a soft SKF key, without added latency: microseconds of",
        "the library itself (its companions included) of the export's wall time, and that share in",
        "percent. The driver's own time is what the soft driver measured inside its calls",
        "(`SoftKey_TakeCallTime`) and is taken out; means of one call over the rounds after one",
        "warm-up round (`pj_split_bench`). **x** marks an export whose library time under Wine is",
        "more than three times its native library time; `bench/notes.md` says why and what can be",
        "done.",
        "",
    ]
    found = False
    for key in ("rsa", "sm2"):
        tables = {build: read(os.path.join(results, f"split-{build}-{key}.tsv")) for build, _ in BUILDS}
        if not any(tables.values()):
            continue
        found = True
        names = next(t for t in tables.values() if t)
        lines += [f"### {key.upper()} key", ""]
        lines.append("| export | driver calls | " + " | ".join(title for _, title in BUILDS) + " |")
        lines.append("|---|---:|" + "---:|" * len(BUILDS))
        for export in names:
            native = tables["native"].get(export) if tables["native"] else None
            cells = []
            for build, _ in BUILDS:
                row = tables[build].get(export) if tables[build] else None
                text = cell(row)
                if build != "native" and row is not None and native is not None:
                    if float(row["library_us"]) > 3 * max(float(native["library_us"]), 0.1):
                        text += " **x**"
                cells.append(text)
            calls = names[export]["driver_calls"]
            lines.append(f"| {export} | {float(calls):.0f} | " + " | ".join(cells) + " |")
        lines.append("")
    if not found:
        return None
    lines.append(END)
    return "\n".join(lines) + "\n"


def main():
    results, report = sys.argv[1], sys.argv[2]
    text = section(results)
    if text is None:
        return
    body = open(report).read() if os.path.exists(report) else ""
    if BEGIN in body and END in body:
        start = body.index(BEGIN)
        end = body.index(END) + len(END)
        body = body[:start] + text.rstrip("\n") + body[end:]
    else:
        body = body.rstrip("\n") + "\n\n" + text
    with open(report, "w") as f:
        f.write(body)


if __name__ == "__main__":
    main()
