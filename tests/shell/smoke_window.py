#!/usr/bin/env python3
"""Smoke test of the real window: starts `orvanta` with tracing on and a private home, waits for
the first paint and the first command's reply, checks the window's size with xwininfo, saves a
screenshot with ImageMagick's import, then ends the program. Exit code 77 means skipped."""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

DEADLINE_S = 60
WIDTH, HEIGHT = 1080, 680


def fail(msg, lines):
    print("FAIL: " + msg, file=sys.stderr)
    if lines:
        print("--- program stderr (last 40 lines) ---", file=sys.stderr)
        for line in lines[-40:]:
            print(line, file=sys.stderr)
    return 1


def window_size():
    """(width, height) of the window named Orvanta, or None when there is none yet."""
    try:
        out = subprocess.run(["xwininfo", "-name", "Orvanta"], capture_output=True, text=True,
                             timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if out.returncode != 0:
        return None
    w = re.search(r"^\s*Width:\s*(\d+)", out.stdout, re.M)
    h = re.search(r"^\s*Height:\s*(\d+)", out.stdout, re.M)
    return (int(w.group(1)), int(h.group(1))) if w and h else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--screenshot", required=True)
    args = ap.parse_args()

    if not os.environ.get("DISPLAY"):
        print("SKIP: DISPLAY is not set (run under xvfb-run)")
        return 77

    home = tempfile.mkdtemp(prefix="orvanta-smoke-")
    env = dict(os.environ)
    env.update({
        "ORVANTA_TRACE": "1",
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
    })

    proc = subprocess.Popen([args.exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env, text=True, errors="replace")
    lines = []
    seen = {"ready": threading.Event(), "reply": threading.Event()}

    def read_stderr():
        for raw in proc.stderr:
            line = raw.rstrip("\n")
            lines.append(line)
            if re.match(r"^orvanta-trace: page-ready ms=\d+$", line):
                seen["ready"].set()
            if re.match(r"^orvanta-trace: reply auth_status ok=[01]$", line):
                seen["reply"].set()

    reader = threading.Thread(target=read_stderr, daemon=True)
    reader.start()

    try:
        end = time.monotonic() + DEADLINE_S
        for name in ("ready", "reply"):
            while not seen[name].wait(0.2):
                if proc.poll() is not None:
                    return fail("orvanta exited with %d before %s" % (proc.returncode, name), lines)
                if time.monotonic() > end:
                    return fail("no %s trace line within %d s" % (name, DEADLINE_S), lines)

        size = window_size()
        if size != (WIDTH, HEIGHT):
            return fail("window Orvanta is %r, expected %dx%d" % (size, WIDTH, HEIGHT), lines)

        os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
        shot = subprocess.run(["import", "-window", "root", args.screenshot],
                              capture_output=True, text=True, timeout=30)
        if shot.returncode != 0 or not os.path.getsize(args.screenshot):
            return fail("import failed: " + shot.stderr.strip(), lines)

        print("ok: page-ready and auth_status reply seen, window %dx%d, screenshot %s"
              % (WIDTH, HEIGHT, args.screenshot))
        return 0
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        reader.join(timeout=5)
        subprocess.run(["rm", "-rf", home])


if __name__ == "__main__":
    sys.exit(main())
