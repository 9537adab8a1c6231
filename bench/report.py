#!/usr/bin/env python3
"""Writes bench/report.md (and the data files of its plot) from what scripts/bench.sh gathered in
a results folder: counts-<key>-<path>.tsv, own-<key>-<path>[-debug].tsv, time-<key>-<path>.json."""
import json
import re
import sys
from pathlib import Path

KEYS = ["rsa", "sm2"]
PATHS = ["spec", "lean"]
# The careful minimum of driver calls per export, and for the whole client flow.
TARGETS = {"GetSealInfo record 1": 6, "GetSealInfo picture size 1": 6, "GetSealInfo picture 1": 6,
           "GetSealCount": 5, "VerifyUserPin": 5, "GetSignCert size query": 7, "GetSignCert": 7,
           "client flow": "≤ 100"}
SIGN_TARGETS = {"rsa": 9, "sm2": 13}


def read_tsv(path):
    rows = {}
    order = []
    if not path.exists():
        return rows, order
    lines = path.read_text().splitlines()
    for line in lines[1:] if lines and lines[0].startswith("export") else lines:
        parts = line.split("\t")
        if len(parts) >= 2:
            rows[parts[0]] = parts[1:]
            order.append(parts[0])
    return rows, order


def read_own(path):
    own = {}
    if path.exists():
        for line in path.read_text().splitlines():
            name, value = line.split("\t")
            own[name] = int(value)
    return own


def read_time(path):
    if not path.exists():
        return {}
    data = json.loads(path.read_text())
    # Names without the suffixes Google Benchmark adds ("/iterations:5", "/real_time").
    clean = lambda name: re.sub(r"/(iterations:\d+|real_time)", "", name)
    return {clean(b["name"]): b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"}


def fmt_time(b):
    if not b:
        return "–"
    unit = b.get("time_unit", "ns")
    return f"{b['real_time']:.1f} {unit}"


def main():
    results = Path(sys.argv[1])
    machine = (results / "machine.txt").read_text().strip() if (results / "machine.txt").exists() else ""
    out = []
    w = out.append
    w("# Benchmarks: the product library on a soft SKF key")
    w("")
    w("Made by `bash scripts/bench.sh` (Release build of its own, `build/bench`). The key: the soft SKF")
    w("driver installed as the HaiTai driver, one device, one application, one signing container")
    w("(RSA 1024 or SM2), issued to an accepted platform with three seals. `spec` is the default")
    w("driver-call path, `lean` the one `PJ_DRIVER_CALLS=lean` selects; the direct client (`bench/DirectClient.cpp`)")
    w("makes the driver calls a careful client needs and hands back the same bytes; every run compares")
    w("the product's outputs (results, lengths, output bytes and the picture file) with the client's")
    w("and stops on a difference. Figures are steady state: after one whole client flow, so names a")
    w("path remembers are remembered.")
    w("")
    if machine:
        w(f"Machine: {machine}")
        w("")

    w("## Driver calls per export")
    w("")
    w("Counted from the soft driver's call log.")
    w("")
    for key in KEYS:
        spec, order = read_tsv(results / f"counts-{key}-spec.tsv")
        lean, _ = read_tsv(results / f"counts-{key}-lean.tsv")
        if not order:
            continue
        w(f"### {key.upper()} key")
        w("")
        w("| export | spec | lean | careful minimum | direct client | outputs identical (spec / lean) |")
        w("|---|---:|---:|---:|---:|---|")
        for name in order:
            target = TARGETS.get(name, SIGN_TARGETS[key] if name == "RawSignData" else "–")
            s = spec.get(name, ["–", "–", "–"])
            l = lean.get(name, ["–", "–", "–"])
            w(f"| {name} | {s[0]} | {l[0]} | {target} | {s[1]} | {s[2]} / {l[2]} |")
        w("")
    w("`form` for SM2 signatures: they differ from call to call, so only success and length compare.")
    w("")

    w("## Wall time with 2 ms per driver call")
    w("")
    w("The soft driver's latency control set to 2 ms before every call (`SoftKey_SetLatency(\"*\", 2)`).")
    w("")
    for key in KEYS:
        times = {p: read_time(results / f"time-{key}-{p}.json") for p in PATHS}
        names = [n[len("latency2ms/lib/"):] for n in times["spec"] if n.startswith("latency2ms/lib/")]
        if not names:
            continue
        w(f"### {key.upper()} key")
        w("")
        w("| export | spec | lean | direct client |")
        w("|---|---:|---:|---:|")
        for name in names:
            w(f"| {name.replace('_', ' ')} | {fmt_time(times['spec'].get('latency2ms/lib/' + name))} | "
              f"{fmt_time(times['lean'].get('latency2ms/lib/' + name))} | "
              f"{fmt_time(times['spec'].get('latency2ms/direct/' + name))} |")
        w("")

    before_rev = (results / "before.txt").read_text().strip() if (results / "before.txt").exists() else ""
    before_label = f"library of {before_rev} (spec)" if before_rev else "baseline library (spec)"
    w("## The library's own instructions per export")
    w("")
    w("Under callgrind: each export's instructions less those of every call into the driver (`SKF_*`),")
    w("the picture codec (`VN*`) and the companion log library (`ExtendOutputDebugString`), including")
    w("what those call (`bench/callgrind_own.py`). Debug output off unless the column says so; the")
    w("ratio is the product's figure over the direct client's.")
    w("")
    for key in KEYS:
        own = {p: read_own(results / f"own-{key}-{p}.tsv") for p in PATHS}
        debug = read_own(results / f"own-{key}-spec-debug.tsv")
        before = read_own(results / f"own-{key}-before.tsv")
        names = [n[4:] for n in own["spec"] if n.startswith("lib:") and not n.startswith(("lib:picture:", "lib:sessions:"))]
        if not names:
            continue
        w(f"### {key.upper()} key")
        w("")
        w(f"| export | spec | lean | direct client | spec / direct | lean / direct | spec, debug output to a file | {before_label} |")
        w("|---|---:|---:|---:|---:|---:|---:|---:|")
        for name in names:
            s = own["spec"].get("lib:" + name)
            l = own["lean"].get("lib:" + name)
            d = own["spec"].get("direct:" + name)
            ratio = lambda x: f"{x / d:.1f}x" if x is not None and d else "–"
            w(f"| {name.replace('_', ' ')} | {s if s is not None else '–'} | {l if l is not None else '–'} | "
              f"{d if d is not None else '–'} | {ratio(s)} | {ratio(l)} | {debug.get('lib:' + name, '–')} | "
              f"{before.get('lib:' + name, '–')} |")
        w("")

    w("## GetSealInfo against picture size")
    w("")
    w("The seal information record of seal 1, RSA key; instructions as above, time without latency.")
    w("")
    own = {p: read_own(results / f"own-rsa-{p}.tsv") for p in PATHS}
    before = read_own(results / "own-rsa-before.tsv")
    times = {p: read_time(results / f"time-rsa-{p}.json") for p in PATHS}
    sizes = sorted(int(n.split(":")[2]) for n in own["spec"] if n.startswith("lib:picture:"))
    if sizes:
        w(f"| picture bytes | spec instr. | lean instr. | direct instr. | {before_label} instr. | spec time | lean time | direct time |")
        w("|---:|---:|---:|---:|---:|---:|---:|---:|")
        with open(results / "picture.dat", "w") as data:
            for size in sizes:
                s = own["spec"].get(f"lib:picture:{size}", 0)
                l = own["lean"].get(f"lib:picture:{size}", 0)
                d = own["spec"].get(f"direct:picture:{size}", 0)
                b = before.get(f"lib:picture:{size}", "–")
                w(f"| {size} | {s} | {l or '–'} | {d} | {b} | {fmt_time(times['spec'].get(f'picture/lib/{size}'))} | "
                  f"{fmt_time(times['lean'].get(f'picture/lib/{size}'))} | "
                  f"{fmt_time(times['spec'].get(f'picture/direct/{size}'))} |")
                data.write(f"{size} {s} {l or s} {d}\n")
        w("")
    w("## GetSealCount against the number of open sessions")
    w("")
    w("The newest handle, RSA key: the library's own instructions (as above) and wall time without")
    w("latency.")
    w("")
    counts = sorted(int(n.split(":")[2]) for n in own["spec"] if n.startswith("lib:sessions:"))
    if counts:
        w(f"| sessions open | spec instr. | lean instr. | {before_label} instr. |")
        w("|---:|---:|---:|---:|")
        for n in counts:
            w(f"| {n} | {own['spec'].get(f'lib:sessions:{n}', '–')} | {own['lean'].get(f'lib:sessions:{n}', '–')} | "
              f"{before.get(f'lib:sessions:{n}', '–')} |")
        w("")
    names = [n for n in times["spec"] if n.startswith("sessions/")]
    if names:
        w("| sessions open | spec | lean |")
        w("|---:|---:|---:|")
        with open(results / "sessions.dat", "w") as data:
            for n in names:
                count = n.split("/")[-1]
                w(f"| {count} | {fmt_time(times['spec'].get(n))} | {fmt_time(times['lean'].get(n))} |")
                data.write(f"{count} {times['spec'][n]['real_time']} "
                           f"{times['lean'].get(n, times['spec'][n])['real_time']}\n")
        w("")
    if (results / "report.svg").exists():
        w("![GetSealInfo's own instructions against picture size; GetSealCount's time against sessions](report.svg)")
        w("")
    extra = Path(__file__).resolve().parent / "notes.md"
    if extra.exists():
        w(extra.read_text().rstrip())
        w("")
    print("\n".join(out))


if __name__ == "__main__":
    main()
