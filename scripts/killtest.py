#!/usr/bin/env python3
"""Kills the program with SIGKILL at random moments while a user types and runs
statements, then checks that nothing that was backed up is lost.

Every round has two starts of the real program on an X display (Xvfb):
  1. kill: connect to hanasim (File > Connect, prefilled from config.yaml), open
     a console (Alt+S), type statements and run some with F8 (each run writes the
     console's backup first), some of them sleeping in the server, and reconnect
     now and then (which writes the layout); a SIGKILL comes at a random moment.
     Afterwards layout.yaml must be complete YAML.
  2. check: start again, which must not ask whether another instance runs (the
     killed run's lock is taken over), then exit with Alt+Q. Every backup that was on disk
     before the start must now be named by a console entry of layout.yaml, with the
     same text: the start reopened it as a console and the exit wrote it back.

Usage: python3 scripts/killtest.py [--build build] [--rounds 20] [--display :73]
Needs xdotool, Xvfb (when no display is given), python3-yaml and python3-cryptography.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import yaml
from cryptography.fernet import Fernet

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "kill-test-pw1"


def sh(*args, env=None, check=False):
    return subprocess.run(args, env=env, capture_output=True, text=True, check=check)


class Display:
    def __init__(self, display):
        self.proc = None
        if display:
            self.name = display
            return
        for n in range(150, 200):
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
                self.name = ":%d" % n
                break
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.name
        e.pop("QT_QPA_PLATFORM", None)
        return e

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()


class Program:
    """The program copied into a scratch folder (it reads its files beside itself)."""

    def __init__(self, build, folder, display, port):
        self.folder = folder
        self.display = display
        app = os.path.join(build, "src", "app")
        shutil.copy(os.path.join(app, "tarnwick"), folder)
        for res in ("ico", "snd"):
            shutil.copytree(os.path.join(app, res), os.path.join(folder, res))
        key = Fernet.generate_key()
        token = Fernet(key).encrypt(PASSWORD.encode()).decode()
        with open(os.path.join(folder, "config.yaml"), "w") as f:
            f.write("loglevel: 4\nconnectionsKey: %s\nserver: {dbi: HDB, host: 127.0.0.1, port: %d, user: SYSTEM, "
                    "password: '%s'}\n" % (key.decode(), port, token))
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([os.path.join(self.folder, "tarnwick")], cwd=self.folder, env=self.display.env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def xdo(self, *args):
        return sh("xdotool", *args, env=self.display.env())

    def window(self, pattern, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                return None
            out = self.xdo("search", "--onlyvisible", "--name", pattern).stdout.split()
            if out:
                return out[-1]
            time.sleep(0.2)
        return None

    def keys(self, win, *keys):
        self.xdo("windowfocus", "--sync", win, "key", "--delay", "30", *keys)

    def connect(self, win, timeout):
        """Alt+C, then Return in the connection dialog (prefilled from config.yaml)."""
        self.keys(win, "alt+c")
        dlg = self.window("^Connection details$", timeout=timeout)
        if dlg:
            self.keys(dlg, "Return")

    def type(self, win, text):
        self.xdo("windowfocus", "--sync", win, "type", "--delay", "15", text)

    def main_window(self):
        """Waits for the main window. A second-instance question (no other instance
        runs, so it is a fault: self.asked) is answered with Ignore (Tab from Yes to
        Ignore, then space); a key that went astray and answered Yes ends the program
        before it touched anything: it is started again."""
        self.asked = False
        end = time.time() + 30
        starts = 1
        while time.time() < end:
            if self.proc.poll() is not None:
                if starts == 3:
                    return None
                starts += 1
                self.start()
            box = self.window("^Warning$", timeout=0.5)
            if box:
                self.asked = True
                time.sleep(0.5)
                self.keys(box, "Tab", "space")
            win = self.window("^Tarnwick Charts", timeout=0.5)
            if win:
                time.sleep(0.5)
                return win
        return None

    def wait_exit(self, timeout=20.0):
        try:
            self.proc.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return False

    def stop(self, why):
        """Ends a start that went wrong; returns why."""
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        return why

    def path(self, *p):
        return os.path.join(self.folder, *p)


def backups(folder):
    """Backups this program wrote (those with an owner note), path -> text."""
    bkp = os.path.join(folder, "bkp")
    out = {}
    if not os.path.isdir(bkp):
        return out
    for name in sorted(os.listdir(bkp)):
        p = os.path.join(bkp, name)
        if name.endswith(".sqbkp") and os.path.isfile(p) and os.path.isfile(os.path.join(bkp, ".owner", name)):
            with open(p, encoding="utf-8") as f:
                out[p] = f.read()
    return out


def read_layout(folder):
    """The layout as a mapping, or an error text when it is not complete YAML."""
    try:
        with open(os.path.join(folder, "layout.yaml"), encoding="utf-8") as f:
            doc = yaml.safe_load(f)
    except Exception as e:  # noqa: BLE001 - any parse failure is the finding
        return None, "layout.yaml is not YAML: %s" % e
    if not isinstance(doc, dict) or "size" not in doc:
        return None, "layout.yaml is not a complete layout: %r" % (doc,)
    return doc, None


def kill_round(prog, rnd, rng):
    """Connect, open a console, type and run until the SIGKILL; returns an error or None."""
    prog.start()
    delay = rng.uniform(1.0, 9.0)
    killer = threading.Timer(delay, lambda: prog.proc.poll() is None and os.kill(prog.proc.pid, signal.SIGKILL))
    win = prog.main_window()
    if not win:
        return prog.stop("round %d: the main window did not appear" % rnd)
    if prog.asked:
        prog.proc.kill()
        prog.proc.wait()
        return "round %d: the start after a closed run asked whether another instance runs" % rnd
    killer.start()
    try:
        prog.connect(win, timeout=10)
        win = prog.window("^Tarnwick Charts", timeout=10)
        if win:
            prog.keys(win, "alt+s")
        step = 0
        while prog.proc.poll() is None and win:
            step += 1
            kind = rng.random()
            if kind < 0.1:
                # a reconnect writes the layout (and may ask about a running statement)
                prog.connect(win, timeout=5)
                box = prog.window("^Warning$", timeout=1)
                if box:
                    prog.keys(box, "space")
                continue
            if kind < 0.3:
                text = "call hanasim_sleep(1);"
            else:
                text = "select %d as round_%d from dummy; -- step %d %s" % (step, rnd, step, "x" * rng.randint(0, 40))
            prog.type(win, text)
            if rng.random() < 0.6:
                prog.keys(win, "F8")
            prog.keys(win, "Return")
            time.sleep(rng.uniform(0.0, 0.3))
    finally:
        killer.join()
    prog.proc.wait()
    _, err = read_layout(prog.folder)
    return "round %d after the kill (%.1f s): %s" % (rnd, delay, err) if err else None


def check_round(prog, rnd):
    """Start and exit: every backup comes back and is recorded with its text."""
    before = backups(prog.folder)
    prog.start()
    win = prog.main_window()
    if not win:
        return [prog.stop("round %d: the main window did not appear after the kill" % rnd)], 0
    asked = ["round %d: the start after the kill asked whether another instance runs" % rnd] if prog.asked else []
    prog.keys(win, "alt+q")
    if not prog.wait_exit():
        return ["round %d: the program did not exit with Alt+Q" % rnd], 0
    errors = asked
    layout, err = read_layout(prog.folder)
    if err:
        return errors + ["round %d after the exit: %s" % (rnd, err)], 0
    if "running" in layout:
        errors.append("round %d: the exit left the running flag" % rnd)
    recorded = set()
    for entry in layout.get("tabs") or []:
        if isinstance(entry, list) and len(entry) == 4 and entry[1]:
            recorded.add(entry[1])
    after = backups(prog.folder)
    for path, text in before.items():
        if path not in recorded:
            errors.append("round %d: %s was not reopened (not in the layout's tabs)" % (rnd, path))
        elif after.get(path) != text:
            errors.append("round %d: %s came back with other text:\n--- before\n%s\n--- after\n%s"
                          % (rnd, path, text, after.get(path)))
    return errors, len(before)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--display", default=os.environ.get("KILLTEST_DISPLAY", ""))
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    rng = random.Random(args.seed)
    print("seed %d" % args.seed, flush=True)

    display = Display(args.display)
    hanasim = subprocess.Popen([os.path.join(build, "tools", "hanasim", "hanasim"), "--port", "0",
                                "--password", PASSWORD], stdout=subprocess.PIPE, text=True)
    line = hanasim.stdout.readline()
    m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
    if not m:
        print("hanasim did not start: %s" % line)
        return 2
    folder = tempfile.mkdtemp(prefix="tarnwick-kill-")
    prog = Program(build, folder, display, int(m.group(1)))
    errors = []
    try:
        for rnd in range(1, args.rounds + 1):
            err = kill_round(prog, rnd, rng)
            if err:
                errors.append(err)
            errs, checked = check_round(prog, rnd)
            errors.extend(errs)
            print("round %2d: %d backups checked%s" % (rnd, checked, ", FAILED" if errs or err else ""), flush=True)
    finally:
        hanasim.terminate()
        hanasim.wait()
        display.close()
        if args.keep or errors:
            print("scratch folder kept: %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    for e in errors:
        print(e)
    print("%d rounds, %d problems" % (args.rounds, len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
