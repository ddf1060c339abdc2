#!/usr/bin/env python3
"""The caller's line through miraline against the same line without it.

  bench/line_bench.py [BUILD_DIR]      (default: build)

Prints (figures only, nothing asserted):
  - echo latency of one byte, caller to an echoing reader and back: a
    pseudo-terminal read directly, the emulator's side of miraline, and the
    bridge's side (a claim);
  - a bridge call on the sample Maximus board (mirabend to MIRABE02.GO, the
    caller answering the question) on a pseudo-terminal directly and through
    `miraline claim`;
  - when dosemu2 is built (MIRA_DOSEMU2_PREFIX) and NASM is there: a whole
    door call in dosemu2 (tests/line/line_race.py whole-call) through the
    wiring and with the shared device.
"""
import os
import pty
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
BIN = f"{BUILD}/bin"
SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUNDS = 300
# Keys typed at 50 a second, and back to back (each as soon as the last came back).
GAPS = ((0.02, "typed"), (0, "back to back"))

ECHO = r'''
import os, select, sys, tty
line = os.environ.get("MIRA_COM1", "")
fd = int(line[3:]) if line.startswith("fd:") else os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
if not line.startswith("fd:"):
    tty.setraw(fd)
open(sys.argv[2], "w").close()
while True:
    b = os.read(fd, 4096)
    if not b or b == b"\x04":
        break
    os.write(fd, b)
'''


def wait_file(path, seconds=10):
    end = time.time() + seconds
    while not os.path.exists(path):
        if time.time() > end:
            raise SystemExit(f"{path} did not appear")
        time.sleep(0.005)


def round_trips(fd, gap):
    times = []
    for _ in range(ROUNDS):
        if gap:
            time.sleep(gap)
        t = time.perf_counter()
        os.write(fd, b"x")
        # A byte that does not come back within 5 s is lost: say so rather
        # than block on the read for ever.
        if not select.select([fd], [], [], 5)[0]:
            raise SystemExit("an echoed byte did not come back within 5 s")
        os.read(fd, 16)
        times.append(time.perf_counter() - t)
    times.sort()
    return statistics.median(times) * 1e6, times[int(len(times) * 0.99)] * 1e6


def caller_pty():
    m, s = pty.openpty()
    tty.setraw(s)
    name = os.ttyname(s)
    return m, s, name


def echo_rounds(work, start_echo, helper=None):
    """Round trips from a caller's pty to the echoing reader that
    start_echo(work, line_name) starts, then its end (^D) and the helper's."""
    m, s, name = caller_pty()
    os.close(s)
    h = helper(work, name) if helper else None
    echo = start_echo(work, name)
    wait_file(f"{work}/up")
    r = [round_trips(m, gap) for gap, _ in GAPS]
    os.write(m, b"\x04")
    echo.wait()
    if h:
        h.kill()
        h.wait()
    os.close(m)
    return r


def start_helper(work, line_fd_name, command):
    return subprocess.Popen([f"{BIN}/miraline", "--line", line_fd_name, "--com", f"{work}/com1",
                             "--claim", f"{work}/claim", "--"] + command, stdin=subprocess.PIPE)


def echo_direct(work):
    return echo_rounds(work, lambda w, name: subprocess.Popen(
        [sys.executable, "-c", ECHO, name, f"{w}/up"]))


def echo_emulator_side(work):
    # The echoing reader is the helper's command, in the emulator's place.
    return echo_rounds(work, lambda w, name: start_helper(
        w, name, [sys.executable, "-c", ECHO, f"{w}/com1", f"{w}/up"]))


def echo_bridge_side(work):
    def idle_helper(w, name):
        h = start_helper(w, name, ["sleep", "600"])
        wait_file(f"{w}/claim")
        return h
    return echo_rounds(work, lambda w, name: subprocess.Popen(
        [f"{BIN}/miraline", "claim", f"{w}/claim", "--", sys.executable, "-c", ECHO, "-",
         f"{w}/up"]), idle_helper)


def sample_board(work):
    subprocess.run([f"{BIN}/mirasample", f"{work}/boards"], check=True, stdout=subprocess.DEVNULL)
    c = f"{work}/boards/max102"
    env = dict(os.environ, MIRA_DRIVE_C=c, MIRA_DEFAULT_DRIVE="C")
    subprocess.run([f"{BIN}/miraconv", "-cC:\\PCB\\MIRABE1.CFG"], cwd=f"{c}/PCB/NODE1", env=env,
                   check=True, stdout=subprocess.DEVNULL)
    return c, env


def bridge_call(work, through_helper):
    c, env = sample_board(work)
    env["MIRA_CONSOLE"] = "none"
    env["MIRA_FAKE_NOW"] = "1990-03-14 10:00:05"
    m, s, name = caller_pty()
    os.close(s)
    os.set_blocking(m, False)
    cmd = [f"{BIN}/mirabend", "-cC:\\PCB\\MIRABE2.CFG"]
    h = None
    if through_helper:
        h = start_helper(work, name, ["sleep", "600"])
        wait_file(f"{work}/claim")
        cmd = [f"{BIN}/miraline", "claim", "--port", "2", f"{work}/claim", "--"] + cmd
    else:
        env["MIRA_COM2"] = name
    t = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=f"{c}/PCB/NODE2", env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL)
    got = b""
    answered = False
    while p.poll() is None:
        r, _, _ = select.select([m], [], [], 0.01)
        if r:
            try:
                got += os.read(m, 4096)
            except OSError:
                pass
        if not answered and b"Do you want Graphics" in got:
            os.write(m, b"n\r")
            answered = True
    took = time.perf_counter() - t
    ok = os.path.exists(f"{c}/PCB/NODE2/MIRABE02.GO")
    if h:
        h.kill()
        h.wait()
    os.close(m)
    return took, ok


def in_work(fn, *args):
    work = tempfile.mkdtemp(prefix="mira-line-bench-")
    try:
        return fn(work, *args)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    print(f"echo latency, one byte there and back ({ROUNDS} rounds): median, 99th percentile")
    for what, fn in (("pseudo-terminal read directly", echo_direct),
                     ("through miraline, emulator's side", echo_emulator_side),
                     ("through miraline, claimed (bridge's side)", echo_bridge_side)):
        for (med, p99), (_, how) in zip(in_work(fn), GAPS):
            print(f"  {what + ', ' + how:58s} {med:8.1f} us {p99:8.1f} us")
    print("bridge call on the sample Maximus board, start to MIRABE02.GO (best of 5)")
    for what, through in (("mirabend on the pseudo-terminal", False),
                          ("mirabend through miraline claim", True)):
        runs = [in_work(bridge_call, through) for _ in range(5)]
        best = min(t for t, ok in runs)
        flags = all(ok for _, ok in runs)
        print(f"  {what:44s} {best * 1000:8.1f} ms  ({'GO' if flags else 'no .GO in some runs'})")
    race = f"{SRC}/tests/line/line_race.py"
    com = f"{BUILD}/tests/line/linetest/command.com"
    prefix = os.environ.get("MIRA_DOSEMU2_PREFIX", "/var/cache/mira-dosemu2")
    if os.path.exists(com) and os.path.exists(f"{prefix}/dosemu/bin/dosemu"):
        import json
        print("whole door call in dosemu2 (BBS, mirabend, door, miraback stand-ins), seconds")
        env = dict(os.environ, MIRALINE=f"{BIN}/miraline", LINETEST_COM=com)
        for wiring in ("helper", "direct"):
            out = subprocess.run([sys.executable, race, "--wiring", wiring, "--case", "whole-call"],
                                 env=env, capture_output=True, text=True).stdout
            r = json.loads(out)
            # Without the helper the emulator may take the caller's answer,
            # and the call then ends only when the rig's time-out kills it:
            # that is no time for the call, so it is named as what it is.
            took = (f"{r['seconds']:6.2f} s" if not r["killed_by_timeout"]
                    else "no end (killed by the rig's time-out)")
            print(f"  {wiring:10s} {took}  flags {r['flags']} "
                  f"BBS read {r['bbs_read']} door read {r['door_read']}")
    else:
        print("whole door call in dosemu2: skipped (dosemu2 or the DOS stand-in is not built)")


if __name__ == "__main__":
    main()
