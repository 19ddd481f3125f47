#!/usr/bin/env python3
"""Times bench/vnc_decode against another viewer's decode benchmark on the same recordings.

    vnc-decode-compare.py --ours build/bench/vnc_decode --reference PATH/decperf \\
        [--core 3] [--rounds 5] [--callgrind] /tmp/vnc-rec/*.fbs

Each recording is also written from ServerInit on (vnc-fbs-to-rfb.py, next to the .fbs), which
is what the reference benchmark reads. Both run pinned to one core (taskset), interleaved,
`--rounds` times each; each side's figure is the median over the rounds of its own CPU-time
median (ours: the warm passes, which read, split and decode the file; the reference: its nine
runs). With --callgrind both instead run once, pinned, under valgrind's callgrind and the figure is the
instructions executed while replaying (ours: replayServerBlocks; the reference: processMsg), which
a loaded machine does not move. The table gives million pixels per second (pixels from our
own count, the same stream) or instructions per pixel, and the ratio of ours to the reference.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed:\n{p.stdout}")
    return p.stdout


def field(text, pattern):
    m = re.search(pattern, text)
    if not m:
        raise SystemExit(f"no match for {pattern!r} in:\n{text}")
    return m.group(1)


def rfb_for(fbs):
    out = os.path.splitext(fbs)[0] + ".rfb"
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(fbs):
        run([sys.executable, os.path.join(HERE, "vnc-fbs-to-rfb.py"), fbs, out])
    return out


def callgrind_ir(cmd, toggle, env=None):
    # Counts do not change between runs of the same binary on the same file: they are kept
    # next to the recording, keyed by both.
    binary, data = cmd[3], cmd[-1]
    st = os.stat(binary)
    key = f"{os.path.realpath(binary)}:{st.st_size}:{int(st.st_mtime)}:{os.path.getsize(data)}"
    cache_path = data + ".callgrind.json"
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path) as f:
            cache = json.load(f)
    if key in cache:
        return cache[key]
    ir = callgrind_run(cmd, toggle, env)
    cache[key] = ir
    with open(cache_path, "w") as f:
        json.dump(cache, f)
    return ir


def callgrind_run(cmd, toggle, env):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "cg.out")
        run(cmd[:3] + ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", f"--toggle-collect={toggle}"] + cmd[3:], env)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    raise SystemExit("callgrind wrote no totals")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ours", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--core", default="3")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("recordings", nargs="+")
    a = ap.parse_args()
    pin = ["taskset", "-c", a.core]
    rows = []
    for fbs in a.recordings:
        rfb = rfb_for(fbs)
        first = run(pin + [a.ours, "--passes", "1", fbs])
        pixels = int(field(first, r"\npixels: (\d+)\n"))
        if a.callgrind:
            ours = callgrind_ir(pin + [a.ours, "--passes", "0", fbs], "velune::vnc::replayServerBlocks*")
            env = dict(os.environ, DECPERF_ONCE="1")
            theirs = callgrind_ir(pin + [a.reference, rfb], "rfb::CConnection::processMsg*", env)
            rows.append((fbs, pixels, ours / pixels, theirs / pixels, theirs / ours))
            print(f"{os.path.basename(fbs)}: ours {ours / pixels:.2f} instr/pixel, "
                  f"reference {theirs / pixels:.2f}, ratio {theirs / ours:.2f}", flush=True)
            continue
        ours, theirs = [], []
        for _ in range(a.rounds):
            o = run(pin + [a.ours, "--passes", "5", fbs])
            ours.append(float(field(o, r"warm median cpu seconds: ([0-9.]+)")))
            t = run(pin + [a.reference, rfb])
            theirs.append(float(field(t, r"CPU time: ([0-9.e+-]+) s")))
        o, t = statistics.median(ours), statistics.median(theirs)
        rows.append((fbs, pixels, pixels / 1e6 / o, pixels / 1e6 / t, t / o))
        print(f"{os.path.basename(fbs)}: ours {pixels / 1e6 / o:.1f} Mpixels/s (cpu {o:.3f} s, "
              f"{min(ours):.3f}-{max(ours):.3f}), reference {pixels / 1e6 / t:.1f} (cpu {t:.3f} s, "
              f"{min(theirs):.3f}-{max(theirs):.3f}), ratio {t / o:.2f}", flush=True)
    unit = "instructions/pixel" if a.callgrind else "Mpixels/s"
    print(f"\n| recording | Mpixels | ours, {unit} | reference, {unit} | ratio |")
    print("|---|---|---|---|---|")
    for fbs, pixels, o, t, r in rows:
        print(f"| {os.path.splitext(os.path.basename(fbs))[0]} | {pixels / 1e6:.0f} | {o:.2f} | {t:.2f} | {r:.2f} |")


if __name__ == "__main__":
    main()
