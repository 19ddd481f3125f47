#!/usr/bin/env python3
"""Times bench/vnc_decode against another viewer's decode benchmark on the same recordings.

    vnc-decode-compare.py --ours build/bench/vnc_decode --reference PATH/decperf \\
        [--core 3] [--rounds 5] [--callgrind] /tmp/vnc-rec/*.fbs
    vnc-decode-compare.py --ours build/bench/vnc_decode --reference PATH/decperf \\
        --cores 0-3 [--rounds 5] /tmp/vnc-rec/*.fbs
    vnc-decode-compare.py --ours build/bench/vnc_decode --earlier OLD/vnc_decode \\
        [--core 3] [--rounds 5] /tmp/vnc-rec/*.fbs

--matched also times the reference with its frame buffer in the stream's own format (the fourth
change below), in the same rounds: the stock benchmark converts every pixel into a fixed format
of its own, which a viewer showing the server's format does not do. The tables then give the
ratios against both.

Each recording is also written from ServerInit on (vnc-fbs-to-rfb.py, next to the .fbs), which
is what the reference benchmark reads. Both run pinned to one core (taskset), interleaved,
`--rounds` times each; each side's figure is the median over the rounds of its own CPU-time
median (ours: the warm passes, which read, split and decode the file; the reference: its nine
runs), and the same for the wall time of a pass (ours: a warm pass; the reference: a whole run,
which reads the file and decodes it). With --callgrind both instead run once, pinned, under
valgrind's callgrind and the figure is the
instructions executed while replaying (ours: replayServerBlocks; the reference: processMsg), which
a loaded machine does not move. The table gives million pixels per second (pixels from our
own count, the same stream) or instructions per pixel, and the ratio of ours to the reference.

--cores LIST is the whole-machine mode: both run pinned to the same cores, the reference with
its own decoder threads and ours with a pool of one thread a core (--threads, which first
checks that the frame after every update is the one-thread frame); the figure is the wall time
of a pass, interleaved, the median over the rounds, beside the CPU seconds of a pass (every
thread's; the reference: its CPU time). The table also gives how many times its own one-thread
speed ours reached in the same runs, and its CPU time over one thread's.

--earlier OLD times our build against an earlier build of the same benchmark instead: both on
one core, interleaved, the CPU time of a warm pass; the ratio is taken round by round (the
earlier build's time over ours, so above 1.0 is faster) and its median given with the lowest
and highest. It stops when the two end on different frames.

The reference is TigerVNC's decperf (tests/perf/decperf.cxx), built as the comment below says.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

# How the reference is built: from Debian's source package, with four measurement-only
# changes. Its decoder threads follow the CPU affinity, so that pinned to one core it decodes on
# its main thread as on a one-core machine (on more cores it makes up to four threads); it
# prints the median wall time of its runs as well as their CPU time; DECPERF_ONCE=1 makes it
# run once (for --callgrind); DECPERF_SERVER_PF=1 gives its frame buffer the stream's own pixel
# format from ServerInit instead of its fixed one (for --matched):
#
#   # deb-src enabled: "Types: deb deb-src" in /etc/apt/sources.list.d/debian.sources
#   apt-get update && apt-get install libpixman-1-dev libpam0g-dev libjpeg-dev zlib1g-dev
#   apt-get source tigervnc && cd tigervnc-1.12.0+dfsg
#   sed -i 's/^    add_subdirectory(unix)$/    # add_subdirectory(unix)/' CMakeLists.txt
#   sed -i 's/^  ret = sysconf(_SC_NPROCESSORS_ONLN);/  cpu_set_t set;\n  if (sched_getaffinity(0, sizeof(set), \&set) == 0)\n    return CPU_COUNT(\&set);\n&/' \
#       common/os/Thread.cxx
#   sed -i '1i #include <sched.h>' common/os/Thread.cxx
#   sed -i 's/^  printf("CPU time: .*/&\n  for (i = 0;i < runCount;i++)\n    values[i] = runs[i].realTime;\n  sort(values, runCount);\n  printf("Wall time: %g s\\n", values[runCount\/2]);/' \
#       tests/perf/decperf.cxx
#   sed -i 's|^  // Warmup$|  if (getenv("DECPERF_ONCE")) {\n    runTest(argv[1]);\n    return 0;\n  }\n\n&|' tests/perf/decperf.cxx
#   sed -i 's/^  setFramebuffer(new rfb::ManagedPixelBuffer(filePF,$/  setFramebuffer(new rfb::ManagedPixelBuffer(getenv("DECPERF_SERVER_PF") ? server.pf() : filePF,/' \
#       tests/perf/decperf.cxx
#   mkdir ../build && cd ../build
#   cmake ../tigervnc-1.12.0+dfsg -DCMAKE_BUILD_TYPE=Release -DBUILD_VIEWER=OFF -DENABLE_NLS=OFF \
#       -DENABLE_GNUTLS=OFF -DENABLE_NETTLE=OFF && make decperf
#   # --reference is then tests/perf/decperf
#
# The recordings are made by the vnc tests (Xvnc and x11vnc, every encoding; see docs/performance.md):
#
#   VELUNE_VNC_RECORDINGS=/tmp/vnc-rec VELUNE_VNC_RECORD_GEOMETRY=1280x800 VELUNE_VNC_RECORD_SECONDS=10 \
#       build/tests/vnc/vnc_tests --gtest_filter='Replay.TheBenchmark*'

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


def cpu_list_size(cores):
    n = 0
    for part in cores.split(","):
        a, _, b = part.partition("-")
        n += int(b) - int(a) + 1 if b else 1
    return n


def reference_wall(text):
    m = re.search(r"Wall time: ([0-9.e+-]+) s", text)
    if m:
        return float(m.group(1))
    # An unchanged decperf prints only its CPU time and how many cores it kept busy.
    return float(field(text, r"CPU time: ([0-9.e+-]+) s")) / float(field(text, r"Core usage: ([0-9.e+-]+)"))


MATCHED = dict(os.environ, DECPERF_SERVER_PF="1")


def core_times(cores):
    # Busy and steal jiffies of the cores in a taskset list, from /proc/stat.
    wanted = set()
    for part in cores.split(","):
        a, _, b = part.partition("-")
        wanted.update(range(int(a), int(b or a) + 1))
    busy = steal = 0
    with open("/proc/stat") as f:
        for line in f:
            name, *v = line.split()
            if not re.fullmatch(r"cpu\d+", name) or int(name[3:]) not in wanted:
                continue
            user, nice, system, idle, iowait, irq, softirq, st = (int(x) for x in v[:8])
            busy += user + nice + system + irq + softirq + st
            steal += st
    return busy, steal


def run_with_steal(cmd, cores, env=None):
    b0, s0 = core_times(cores)
    out = run(cmd, env)
    b1, s1 = core_times(cores)
    return out, 100.0 * (s1 - s0) / (b1 - b0) if b1 > b0 else 0.0


def whole_machine(a):
    pin = ["taskset", "-c", a.cores]
    threads = cpu_list_size(a.cores)
    rows = []
    for fbs in a.recordings:
        rfb = rfb_for(fbs)
        ours, ours_one, ours_cpu, cpu_over_one, theirs, theirs_cpu, matched, matched_cpu = [], [], [], [], [], [], [], []
        ours_steal, theirs_steal = [], []
        pixels = 0
        for _ in range(a.rounds):
            o = run(pin + [a.ours, "--passes", "5", "--threads", str(threads), fbs])
            pixels = int(field(o, r"\npixels: (\d+)\n"))
            if "frames after every update: the same" not in o:
                raise SystemExit(f"{fbs}: the frames of the pool were not checked:\n{o}")
            ours.append(float(field(o, rf"threads {threads} warm median seconds \(read, split and decode\): ([0-9.]+)")))
            ours_one.append(float(field(o, r"\nwarm median seconds \(read, split and decode\): ([0-9.]+)")))
            ours_cpu.append(float(field(o, rf"threads {threads} warm median cpu seconds \(every thread\): ([0-9.]+)")))
            cpu_over_one.append(float(field(o, rf"threads {threads} cpu over one thread's: ([0-9.]+)")))
            ours_steal.append(float(field(o, rf"threads {threads} host steal, % of the cores' busy time: ([0-9.]+)")))
            t, steal = run_with_steal(pin + [a.reference, rfb], a.cores)
            theirs_steal.append(steal)
            theirs.append(reference_wall(t))
            theirs_cpu.append(float(field(t, r"CPU time: ([0-9.e+-]+) s")))
            if a.matched:
                t = run(pin + [a.reference, rfb], MATCHED)
                matched.append(reference_wall(t))
                matched_cpu.append(float(field(t, r"CPU time: ([0-9.e+-]+) s")))
        md = statistics.median
        o, o1, t = md(ours), md(ours_one), md(theirs)
        m = md(matched) if matched else None
        rows.append((fbs, pixels, o, md(ours_cpu), t, md(theirs_cpu), m, md(matched_cpu) if matched else None,
                     o1 / o, md(cpu_over_one), md(ours_steal), md(theirs_steal)))
        print(f"{os.path.basename(fbs)}: ours {pixels / 1e6 / o:.1f} Mpixels/s (wall {o:.3f} s, "
              f"{min(ours):.3f}-{max(ours):.3f}, cpu {md(ours_cpu):.3f} s; one thread {o1:.3f} s), reference "
              f"{pixels / 1e6 / t:.1f} (wall {t:.3f} s, {min(theirs):.3f}-{max(theirs):.3f}, cpu {md(theirs_cpu):.3f} s), "
              f"ratio {t / o:.2f}" + (f"; format-matched {pixels / 1e6 / m:.1f} (wall {m:.3f} s), ratio {m / o:.2f}" if m else "")
              + f"; host steal, ours {', '.join(f'{x:.1f}' for x in ours_steal)} %, reference "
              f"{', '.join(f'{x:.1f}' for x in theirs_steal)} %", flush=True)
    head = (f"\n| recording | Mpixels | ours, {threads} threads, Mpixels/s | ours, CPU s a pass | reference, its threads, "
            f"Mpixels/s | reference, CPU s | ratio |")
    rule = "|---|---|---|---|---|---|---|"
    if a.matched:
        head += " format-matched reference, Mpixels/s | its CPU s | ratio |"
        rule += "---|---|---|"
    print(head + " ours, speed-up over one thread | ours, CPU over one thread's | host steal, ours, % | "
          "host steal, reference, % |")
    print(rule + "---|---|---|---|")
    for fbs, pixels, o, oc, t, tc, m, mc, up, cpu, our_steal, their_steal in rows:
        line = (f"| {os.path.splitext(os.path.basename(fbs))[0]} | {pixels / 1e6:.0f} | {pixels / 1e6 / o:.1f} | {oc:.3f} "
                f"| {pixels / 1e6 / t:.1f} | {tc:.3f} | {t / o:.2f} |")
        if m:
            line += f" {pixels / 1e6 / m:.1f} | {mc:.3f} | {m / o:.2f} |"
        print(line + f" {up:.2f} | {cpu:.2f} | {our_steal:.1f} | {their_steal:.1f} |")


def against_earlier(a):
    pin = ["taskset", "-c", a.core]
    cpu = r"warm median cpu seconds: ([0-9.]+)"
    digest = r"sha256: ([0-9a-f]+)"
    rows = []
    for fbs in a.recordings:
        ours, earlier, ratios = [], [], []
        pixels = 0
        for _ in range(a.rounds):
            o = run(pin + [a.ours, "--passes", "5", fbs])
            e = run(pin + [a.earlier, "--passes", "5", fbs])
            if field(o, digest) != field(e, digest):
                raise SystemExit(f"{fbs}: the two builds end on different frames")
            pixels = int(field(o, r"\npixels: (\d+)\n"))
            ours.append(float(field(o, cpu)))
            earlier.append(float(field(e, cpu)))
            ratios.append(earlier[-1] / ours[-1])
        o, e, r = statistics.median(ours), statistics.median(earlier), statistics.median(ratios)
        rows.append((fbs, pixels, pixels / 1e6 / o, pixels / 1e6 / e, r, min(ratios), max(ratios)))
        print(f"{os.path.basename(fbs)}: ours {pixels / 1e6 / o:.1f} Mpixels/s (cpu {o:.3f} s), earlier "
              f"{pixels / 1e6 / e:.1f} (cpu {e:.3f} s), ratio {r:.2f} ({min(ratios):.2f}-{max(ratios):.2f})", flush=True)
    print("\n| recording | Mpixels | ours, Mpixels/s (cpu) | earlier, Mpixels/s (cpu) | ratio, median of rounds | lowest | highest |")
    print("|---|---|---|---|---|---|---|")
    for fbs, pixels, o, e, r, lo, hi in rows:
        print(f"| {os.path.splitext(os.path.basename(fbs))[0]} | {pixels / 1e6:.0f} | {o:.1f} | {e:.1f} | {r:.2f} | {lo:.2f} | {hi:.2f} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ours", required=True)
    ap.add_argument("--reference")
    ap.add_argument("--earlier", help="an earlier build of bench/vnc_decode to time ours against, on one core")
    ap.add_argument("--core", default="3")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--cores", help="the whole-machine mode on these cores (taskset's list, e.g. 0-3)")
    ap.add_argument("--matched", action="store_true",
                    help="also time the reference with its frame buffer in the stream's own format")
    ap.add_argument("recordings", nargs="+")
    a = ap.parse_args()
    if a.earlier:
        against_earlier(a)
        return
    if not a.reference:
        ap.error("--reference or --earlier is needed")
    if a.cores:
        whole_machine(a)
        return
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
        ours, theirs, ours_wall, theirs_wall, matched, matched_wall = [], [], [], [], [], []
        for _ in range(a.rounds):
            o = run(pin + [a.ours, "--passes", "5", fbs])
            ours.append(float(field(o, r"warm median cpu seconds: ([0-9.]+)")))
            ours_wall.append(float(field(o, r"warm median seconds \(read, split and decode\): ([0-9.]+)")))
            t = run(pin + [a.reference, rfb])
            theirs.append(float(field(t, r"CPU time: ([0-9.e+-]+) s")))
            theirs_wall.append(reference_wall(t))
            if a.matched:
                t = run(pin + [a.reference, rfb], MATCHED)
                matched.append(float(field(t, r"CPU time: ([0-9.e+-]+) s")))
                matched_wall.append(reference_wall(t))
        o, t = statistics.median(ours), statistics.median(theirs)
        ow, tw = statistics.median(ours_wall), statistics.median(theirs_wall)
        m = statistics.median(matched) if matched else None
        mw = statistics.median(matched_wall) if matched else None
        rows.append((fbs, pixels, pixels / 1e6 / o, pixels / 1e6 / t, t / o, pixels / 1e6 / ow, pixels / 1e6 / tw, tw / ow, m, mw, o, ow))
        print(f"{os.path.basename(fbs)}: ours {pixels / 1e6 / o:.1f} Mpixels/s (cpu {o:.3f} s, "
              f"{min(ours):.3f}-{max(ours):.3f}; wall {ow:.3f} s), reference {pixels / 1e6 / t:.1f} (cpu {t:.3f} s, "
              f"{min(theirs):.3f}-{max(theirs):.3f}; wall {tw:.3f} s), ratio {t / o:.2f} (wall {tw / ow:.2f})"
              + (f"; format-matched {pixels / 1e6 / m:.1f} (cpu {m:.3f} s), ratio {m / o:.2f} (wall {mw / ow:.2f})" if m else ""),
              flush=True)
    if a.callgrind:
        print("\n| recording | Mpixels | ours, instructions/pixel | reference, instructions/pixel | ratio |")
        print("|---|---|---|---|---|")
        for fbs, pixels, o, t, r in rows:
            print(f"| {os.path.splitext(os.path.basename(fbs))[0]} | {pixels / 1e6:.0f} | {o:.2f} | {t:.2f} | {r:.2f} |")
        return
    head = ("\n| recording | Mpixels | ours, Mpixels/s (cpu) | reference, Mpixels/s (cpu) | ratio "
            "| ours, Mpixels/s (wall) | reference, Mpixels/s (wall) | ratio |")
    rule = "|---|---|---|---|---|---|---|---|"
    if a.matched:
        head += " format-matched reference, Mpixels/s (cpu) | ratio | format-matched, Mpixels/s (wall) | ratio |"
        rule += "---|---|---|---|"
    print(head)
    print(rule)
    for fbs, pixels, o, t, r, ow, tw, rw, m, mw, oc, owc in rows:
        line = (f"| {os.path.splitext(os.path.basename(fbs))[0]} | {pixels / 1e6:.0f} | {o:.1f} | {t:.1f} | {r:.2f} "
                f"| {ow:.1f} | {tw:.1f} | {rw:.2f} |")
        if m:
            line += f" {pixels / 1e6 / m:.1f} | {m / oc:.2f} | {pixels / 1e6 / mw:.1f} | {mw / owc:.2f} |"
        print(line)


if __name__ == "__main__":
    main()
