#!/usr/bin/env python3
"""The caller's line of a board whose DOS side runs in dosemu2, played for real.

A caller (a pseudo-terminal or a loopback TCP connection) types at each step of
a door call: before the door, after DOS has started the host program through
UNIX but before that program has opened the line (type-ahead), while it is
open, while it does not read (between its steps), a flood, and after it has
ended. The DOS side is linetest.asm as the emulator's shell; the host program
is a stand-in bridge (this script run as --reader) that notes what it reads.
Each key is then looked for at both readers.

  line_race.py --wiring direct|helper [--caller pty|tcp|telnet] [--case NAME]
      runs one case and prints where each key ended up (JSON);
  line_race.py --test   runs the cases the wiring must pass (exit 0/1, 77 skip).

Environment: MIRA_DOSEMU2_PREFIX (default /var/cache/mira-dosemu2), MIRALINE
(the miraline program), LINETEST_COM (the assembled stand-in shell).
"""
import argparse
import concurrent.futures
import json
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty

PREFIX = os.environ.get("MIRA_DOSEMU2_PREFIX", "/var/cache/mira-dosemu2")
DOSEMU = f"{PREFIX}/dosemu/bin/dosemu"
UNIX_COM = f"{PREFIX}/dosemu/share/dosemu/dosemu2-cmds-0.3/dosemu/unix.com"
USER = os.environ.get("MIRA_DOSEMU_USER", "65534:65534")
KILL_AFTER = 40  # seconds: the emulator can hang in a blocking read

# The keys the caller types, and who must read each through the helper.
KEYS = {"EARLY": "dos", "TYPEAHEAD": "bridge", "ANSWER": "bridge", "BETWEEN": "bridge",
        "AFTER": "dos"}
FLOOD = b"Z" * 3000


def reader_main(run_dir):
    """The stand-in bridge, started by DOS through UNIX (directly or claimed)."""
    def mark(name, text=b""):
        with open(f"{run_dir}/{name}.tmp", "wb") as f:
            f.write(text)
        os.rename(f"{run_dir}/{name}.tmp", f"{run_dir}/{name}")

    def wait_for(name):
        while not os.path.exists(f"{run_dir}/{name}"):
            time.sleep(0.01)

    mark("started")
    wait_for("typed-ahead")  # the caller has typed before the line was opened
    line = os.environ.get("MIRA_COM1", "")
    if line.startswith("fd:"):
        fd = int(line[3:])
    else:
        fd = os.open(open(f"{run_dir}/direct-line").read(), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
    os.set_blocking(fd, False)
    got = bytearray()
    lost = False

    def read_for(seconds):
        nonlocal lost
        end = time.time() + seconds
        while not lost and time.time() < end:
            r, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
            if r:
                try:
                    b = os.read(fd, 4096)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    b = b""
                if not b:
                    lost = True
                got.extend(b)

    mark("opened")
    read_for(1.0)
    try:
        os.write(fd, b"BRIDGE-HELLO\r\n")
    except OSError:
        lost = True
    mark("gap")  # not reading now: the caller types between the steps
    wait_for("typed-between")
    time.sleep(0.5)
    read_for(2.0)
    mark("reader-got", bytes(got) + (b"<LOST>" if lost else b""))
    wait_for("release-ok")
    mark("done")


class Case:
    def __init__(self, wiring, caller, name, work):
        self.wiring, self.caller, self.name, self.work = wiring, caller, name, work
        self.run = f"{work}/run"
        self.c = f"{work}/c"
        self.comcom = f"{work}/comcom"
        self.home = f"{work}/home"
        for d in (self.run, self.c, self.comcom, self.home):
            os.makedirs(d, exist_ok=True)
            os.chmod(d, 0o777)
        os.chmod(work, 0o777)
        shutil.copy(os.environ["LINETEST_COM"], f"{self.comcom}/command.com")
        shutil.copy(UNIX_COM, f"{self.c}/UNIX.COM")
        # The emulator's user may not reach the build or the clone (a clone
        # under /root): what it runs is copied into the work directory.
        self.bin = f"{work}/bin"
        os.makedirs(self.bin)
        build_bin = os.path.dirname(os.path.abspath(os.environ["MIRALINE"]))
        for program in ("miraline", "mirabend", "miraback"):
            shutil.copy(f"{build_bin}/{program}", self.bin)
        shutil.copy(os.path.abspath(__file__), f"{self.bin}/line_race.py")
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "../../contrib/mira-in.sh"), self.bin)
        self.miraline = f"{self.bin}/miraline"
        os.chmod(self.bin, 0o755)
        self.reader = f"{work}/reader"
        with open(self.reader, "w") as f:
            f.write(f"#!/bin/sh\nexec /usr/bin/python3 {self.bin}/line_race.py --reader {self.run}\n")
        os.chmod(self.reader, 0o755)
        os.chmod(work, 0o777)

    def dos_steps(self):
        miraline = self.miraline
        if self.wiring == "helper":
            tail = f"{miraline} claim {self.run}/claim -- {self.reader}"
        else:
            tail = self.reader
        hang = self.name == "hangup-before-door"
        return "\r\n".join([
            "S READY", "R 20", "C",
            *([] if hang else [f"U {tail}"]),
            "R 60", "C", "S BYE", "Q", ""])

    def unix_exec(self):
        return self.miraline if self.wiring == "helper" else self.reader

    def dosemu_command(self, com1):
        rc = f"{self.home}/dosemurc"
        with open(rc, "w") as f:
            f.write(f'$_hdimage = "{self.c} +1"\n$_com1 = "{com1}"\n'
                    f'$_unix_exec = "{self.unix_exec()}"\n$_layout = "us"\n$_sound = (off)\n')
        return ["env", "-i", f"HOME={self.home}", "PATH=/usr/bin:/bin", "TERM=dumb",
                f"DOSEMU2_COMCOM_DIR={self.comcom}", DOSEMU, "-f", rc, "-dumb"]

    def as_user(self):
        if os.getuid() != 0:
            return []
        uid, gid = USER.split(":")
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"]

    def start(self):
        """Starts the emulator (through the helper for that wiring); returns the
        caller's descriptor."""
        with open(f"{self.c}/LINETEST.TXT", "w") as f:
            f.write(self.dos_steps())
        self.pass_fds = ()
        if self.caller == "pty":
            master, slave = pty.openpty()
            tty.setraw(slave)
            line = os.ttyname(slave)
            os.chmod(line, 0o666)
            if self.wiring == "helper":
                os.close(slave)  # the helper opens it by name
            else:
                self.held = slave
            caller = master
        else:
            lst = socket.socket()
            lst.bind(("127.0.0.1", 0))
            lst.listen(1)
            client = socket.create_connection(lst.getsockname())
            server, _ = lst.accept()
            lst.close()
            caller = client.detach()
            self.server_fd = server.detach()
            self.pass_fds = (self.server_fd,)
            line = f"{'telnet' if self.caller == 'telnet' else 'fd'}:{self.server_fd}"
            if self.wiring == "direct":
                raise SystemExit("the direct wiring takes a device: a pty caller")
        if self.wiring == "helper":
            com1 = f"{self.run}/com1"
            cmd = self.as_user() + [self.miraline, "--line", line,
                                    "--com", com1, "--claim", f"{self.run}/claim", "--"]
            cmd += self.dosemu_command(com1)
        else:
            with open(f"{self.run}/direct-line", "w") as f:
                f.write(line)
            cmd = self.as_user() + self.dosemu_command(line)
        self.t0 = time.time()
        self.console = open(f"{self.work}/console.txt", "wb")
        self.proc = subprocess.Popen(["timeout", "-s", "KILL", str(KILL_AFTER)] + cmd,
                                     stdin=subprocess.PIPE, stdout=self.console,
                                     stderr=subprocess.STDOUT, pass_fds=self.pass_fds)
        if self.pass_fds:
            os.close(self.server_fd)
        os.set_blocking(caller, False)
        return caller

    def play(self):
        caller = self.start()
        received = bytearray()
        hung_up = False

        def pump(until=None, seconds=15.0):
            end = time.time() + seconds
            while time.time() < end:
                if until and until():
                    return True
                if self.proc.poll() is not None:
                    return bool(until and until())
                if not hung_up:
                    r, _, _ = select.select([caller], [], [], 0.02)
                    if r:
                        try:
                            b = os.read(caller, 4096)
                            received.extend(b)
                        except (BlockingIOError, OSError):
                            pass
                else:
                    time.sleep(0.02)
            return False

        def exists(name):
            return lambda: os.path.exists(f"{self.run}/{name}")

        def type_(text):
            if not hung_up:
                os.write(caller, text)

        def hang_up():
            nonlocal hung_up
            hung_up = True
            os.close(caller)

        steps = []
        pump(lambda: b"READY" in received)
        type_(b"EARLY")
        if self.name == "hangup-before-door":
            time.sleep(0.3)
            hang_up()
        else:
            steps.append(pump(exists("started")))
            type_(b"TYPEAHEAD")
            open(f"{self.run}/typed-ahead", "w").close()
            if self.name == "hangup-at-typeahead":
                time.sleep(0.2)
                hang_up()
            pump(exists("opened"))
            type_(b"ANSWER")
            pump(exists("gap"))
            type_(b"BETWEEN")
            if self.name.startswith("flood"):
                for i in range(0, len(FLOOD), 500):
                    type_(FLOOD[i:i + 500])
                    time.sleep(0.01)
            open(f"{self.run}/typed-between", "w").close()
            if self.name == "hangup-in-bridge":
                time.sleep(0.2)
                hang_up()
            pump(exists("reader-got"), 10)
            open(f"{self.run}/release-ok", "w").close()
            pump(exists("done"))
            time.sleep(0.3)  # the reader has ended: the line is back with DOS
            if self.name != "flood-quiet":
                type_(b"AFTER")
            if self.name == "hangup-after-bridge":
                time.sleep(0.3)
                hang_up()
        pump(lambda: self.proc.poll() is not None, KILL_AFTER + 5)
        self.proc.wait()
        elapsed = time.time() - self.t0
        log = b""
        for n in os.listdir(self.c):
            if n.lower() == "linetest.log":
                log = open(f"{self.c}/{n}", "rb").read()
        reader_got = b""
        if os.path.exists(f"{self.run}/reader-got"):
            reader_got = open(f"{self.run}/reader-got", "rb").read()
        if not hung_up:
            os.close(caller)
        dos_got = b"".join(l[2:] for l in log.split(b"\r\n") if l.startswith(b"R:"))
        carrier = [l.decode() for l in log.split(b"\r\n") if l.startswith(b"DCD=")]
        return {
            "wiring": self.wiring, "caller": self.caller, "case": self.name,
            "emulator_exit": self.proc.returncode, "killed_by_timeout": self.proc.returncode == -9
            or self.proc.returncode == 137, "seconds": round(elapsed, 2),
            "where": {k: ("bridge" if k.encode() in reader_got else "")
                      + ("dos" if k.encode() in dos_got else "") or "nowhere" for k in KEYS},
            "flood_at_bridge": reader_got.count(b"Z"), "flood_at_dos": dos_got.count(b"Z"),
            "bridge_saw_hangup": reader_got.endswith(b"<LOST>"), "dos_carrier": carrier,
            "caller_got_bridge": b"BRIDGE-HELLO" in received, "caller_got_dos_bye": b"BYE" in received,
        }


class WholeCall(Case):
    """A whole door call on node 2 of the sample Maximus 1.02 board: the BBS
    stand-in greets and reads, DOOR.BAT's mirabend line runs through
    mira-in.sh (which claims the line under miraline), the door stand-in
    reads, miraback runs. The caller answers the graphics question."""

    def __init__(self, wiring, caller, name, work):
        super().__init__(wiring, caller, name, work)
        bin_dir = os.path.dirname(os.path.abspath(os.environ["MIRALINE"]))
        subprocess.run([f"{bin_dir}/mirasample", f"{work}/boards"], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(self.c)
        shutil.move(f"{work}/boards/max102", self.c)
        shutil.copy(UNIX_COM, f"{self.c}/UNIX.COM")
        env = dict(os.environ, MIRA_DRIVE_C=self.c, MIRA_DEFAULT_DRIVE="C")
        subprocess.run([f"{bin_dir}/miraconv", "-cC:\\PCB\\MIRABE1.CFG"], check=True,
                       cwd=f"{self.c}/PCB/NODE1", env=env, stdout=subprocess.DEVNULL)
        subprocess.run(["chmod", "-R", "a+rwX", self.c], check=True)
        self.mira_in = f"{self.bin}/mira-in.sh"

    def dos_steps(self):
        node = f"{self.c}/PCB/NODE2"
        unix = f"U {self.mira_in} {node} "
        # miraback only after a .GO, as DOOR.BAT does: a hang-up at the question leaves .RET.
        back = [] if self.name == "hangup-at-question" else [
            unix + "miraback '-cC:\\PCB\\MIRABE2.CFG'"]
        steps = ["S READY", "R 20", "S DOOR", unix + "mirabend '-cC:\\PCB\\MIRABE2.CFG'",
                 "R 40", "C", *back, "C", "S BYE", "Q", ""]
        return "\r\n".join(steps)

    def unix_exec(self):
        return self.mira_in

    def dosemu_command(self, com1):
        cmd = super().dosemu_command(com1)
        extra = [f"MIRA_DRIVE_C={self.c}", "MIRA_DEFAULT_DRIVE=C", "MIRA_LINE_PORT=2",
                 f"PATH={self.bin}:/usr/bin:/bin", "MIRA_FAKE_NOW=1990-03-14 10:00:05"]
        if self.wiring == "helper":
            extra.append(f"MIRA_LINE_CLAIM={self.run}/claim")
        else:
            extra.append(f"MIRA_COM2={com1}")
        return cmd[:2] + extra + [c for c in cmd[2:] if not c.startswith("PATH=")]

    def play(self):
        caller = self.start()
        received = bytearray()
        hung_up = False

        def pump(until, seconds=20.0):
            end = time.time() + seconds
            while time.time() < end and self.proc.poll() is None:
                if until():
                    return True
                if hung_up:
                    time.sleep(0.02)
                    continue
                r, _, _ = select.select([caller], [], [], 0.02)
                if r:
                    try:
                        received.extend(os.read(caller, 4096))
                    except OSError:
                        pass
            return until()

        pump(lambda: b"READY" in received)
        os.write(caller, b"EARLY")
        pump(lambda: b"DOOR" in received)
        # Type-ahead while UNIX starts mirabend: an empty answer, which the
        # bridge discards or asks again after; never a key for DOS.
        time.sleep(0.1)
        os.write(caller, b"\r")
        asked = pump(lambda: b"Do you want Graphics" in received)
        time.sleep(0.5)
        if self.name == "hangup-at-question":
            os.close(caller)
            hung_up = True
        else:
            os.write(caller, b"n\r")
            pump(lambda: b"Now loading" in received)
            time.sleep(1.0)  # mirabend has ended; DOS runs the door
            if self.name == "hangup-in-door":
                os.close(caller)
                hung_up = True
            else:
                os.write(caller, b"AFTER")
        pump(lambda: self.proc.poll() is not None, KILL_AFTER + 5)
        self.proc.wait()
        with open(f"{self.work}/caller-received", "wb") as f:
            f.write(received)
        log = b""
        for n in os.listdir(self.c):
            if n.lower() == "linetest.log":
                log = open(f"{self.c}/{n}", "rb").read()
        if not hung_up:
            os.close(caller)
        reads = [l[2:] for l in log.split(b"\r\n") if l.startswith(b"R:")]
        node_files = sorted(os.listdir(f"{self.c}/PCB/NODE2"))
        sys_file = f"{self.c}/PCB/NODE2/PCBOARD.SYS"
        # Node 2's status record: status and name blank once miraback freed it.
        status = open(f"{self.c}/PCB/USERNET.DAT", "rb").read()[53:106]
        node_freed = status[0:2].strip() == b"" and status[4:29].strip() == b""
        return {
            "wiring": self.wiring, "caller": self.caller, "case": self.name,
            "emulator_exit": self.proc.returncode,
            "killed_by_timeout": self.proc.returncode in (-9, 137),
            "asked": asked, "bbs_read": [r.decode("latin1") for r in reads[:1]],
            "door_read": [r.decode("latin1") for r in reads[1:]],
            "flags": [f for f in node_files if f.startswith("MIRABE")],
            "graphics": open(sys_file, "rb").read()[11:12].decode() if os.path.exists(sys_file) else "",
            "dos_carrier": [l.decode() for l in log.split(b"\r\n") if l.startswith(b"DCD=")],
            "caller_got_bye": b"BYE" in received, "seconds": round(time.time() - self.t0, 2),
            "node_freed": node_freed,
        }


def check_whole_call(result, problems):
    name = f"{result['caller']}/whole-{result['case']}"
    def fail(why):
        problems.append(f"{name}: {why}: {json.dumps(result)}")
    if result["killed_by_timeout"]:
        fail("the emulator hung")
    if result["bbs_read"] != ["EARLY"]:
        fail("the BBS did not read exactly what was typed before the door")
    if not result["asked"]:
        fail("the caller was not asked")
    if result["case"] == "hangup-in-door":
        if result["flags"] != ["MIRABE02.GO"] or result["door_read"] != [""]:
            fail("a hang-up in the door left other flags, or keys for the door")
        if result["dos_carrier"] != ["DCD=0", "DCD=0"]:
            fail("the door did not see the hang-up")
        if result["node_freed"] is not True:
            fail("miraback did not free the node after the hang-up in the door")
    elif result["case"] == "hangup-at-question":
        if result["flags"] != ["MIRABE02.RET"] or result["door_read"] != [""]:
            fail("a hang-up at the question did not go back to the BBS with nothing read")
        if result["dos_carrier"] != ["DCD=0", "DCD=0"]:
            fail("DOS did not see the hang-up")
    else:
        if result["flags"] != ["MIRABE02.GO"] or result["graphics"] != "N":
            fail("the bridge did not take the caller's answer")
        if result["door_read"] != ["AFTER"]:
            fail("the door did not read exactly what was typed after the bridge")
        if result["node_freed"] is not True:
            fail("miraback did not free the node")
        if result["dos_carrier"] != ["DCD=1", "DCD=1"] or not result["caller_got_bye"]:
            fail("the call did not end as it should")


def run_case(wiring, caller, name):
    work = tempfile.mkdtemp(prefix="mira-line-")
    try:
        if name.startswith("whole-"):
            return WholeCall(wiring, caller, name[len("whole-"):], work).play()
        return Case(wiring, caller, name, work).play()
    finally:
        if not os.environ.get("LINE_RACE_KEEP"):
            shutil.rmtree(work, ignore_errors=True)


def check(result, problems):
    name = f"{result['caller']}/{result['case']}"
    def fail(why):
        problems.append(f"{name}: {why}: {json.dumps(result)}")
    if result["killed_by_timeout"]:
        fail("the emulator hung")
    where = result["where"]
    case = result["case"]
    expected = dict(KEYS)
    if case == "hangup-before-door":
        expected = {"EARLY": "dos"}
    elif case == "hangup-at-typeahead":
        expected = {"EARLY": "dos", "TYPEAHEAD": "bridge"}
    elif case == "hangup-in-bridge":
        expected = {k: v for k, v in KEYS.items() if k != "AFTER"}
    for key, reader in expected.items():
        if where[key] != reader:
            fail(f"{key} reached {where[key]}, not the {reader}")
    for key in set(KEYS) - set(expected):
        if where[key] not in ("nowhere", "bridge"):
            fail(f"{key}, typed after the hang-up, reached {where[key]}")
    if case == "flood" and (result["flood_at_bridge"] != len(FLOOD) or result["flood_at_dos"]):
        fail("the flood did not reach the bridge alone, whole")
    if case.startswith("hangup"):
        if result["dos_carrier"][-1:] != ["DCD=0"]:
            fail("DOS did not see the carrier drop")
        if case in ("hangup-at-typeahead", "hangup-in-bridge") and not result["bridge_saw_hangup"]:
            fail("the bridge did not see the hang-up")
    else:
        if result["dos_carrier"] != ["DCD=1", "DCD=1"]:
            fail("DOS lost the carrier")
        if not result["caller_got_bridge"] or not result["caller_got_dos_bye"]:
            fail("the caller missed what the bridge or DOS sent")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reader")
    ap.add_argument("--wiring", default="helper")
    ap.add_argument("--caller", default="pty")
    ap.add_argument("--case", default="call")
    ap.add_argument("--test", action="store_true")
    a = ap.parse_args()
    if a.reader:
        return reader_main(a.reader)
    for need, what in ((DOSEMU, "dosemu2 is not built"), (UNIX_COM, "no UNIX.COM"),
                       (os.environ.get("LINETEST_COM", ""), "the DOS stand-in is not assembled")):
        if not need or not os.path.exists(need):
            print(f"SKIPPED: {what} ({need})")
            return 77
    if not a.test:
        print(json.dumps(run_case(a.wiring, a.caller, a.case), indent=1))
        return 0
    cases = [("pty", c) for c in ("call", "flood", "hangup-before-door", "hangup-at-typeahead",
                                   "hangup-in-bridge", "hangup-after-bridge")]
    cases += [(k, c) for k in ("tcp", "telnet") for c in ("call", "hangup-in-bridge")]
    cases += [("tcp", c) for c in ("hangup-before-door", "hangup-at-typeahead", "hangup-after-bridge")]
    cases += [(k, f"whole-{c}") for k in ("pty", "tcp")
              for c in ("call", "hangup-at-question", "hangup-in-door")]
    problems = []
    workers = int(os.environ.get("LINE_RACE_JOBS", "4"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda c: run_case("helper", *c), cases))
    for r in results:
        print(json.dumps(r))
        (check_whole_call if "flags" in r else check)(r, problems)
    for p in problems:
        print("FAILED:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
