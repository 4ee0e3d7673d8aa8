#!/usr/bin/env python3
"""The real window's own title bar under a private X server with a window manager (openbox):
dragging the bar moves the window, a double press and the middle button maximise and restore it
(and the button's icon follows), the left button minimises it and the right one closes the
program. Exit code 0 on success, 1 on failure."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SCREEN_W, SCREEN_H = 1600, 1000
WIN_W, WIN_H = 1080, 680
BAR_H = 32
BUTTON_W = 46
SIDEBAR_SPOT = (200, BAR_H + 8)
DEADLINE_S = 20


class Failure(Exception):
    pass


def run(args, env, timeout=10):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def wait_until(what, probe, deadline_s=DEADLINE_S, pace_s=0.1):
    """Polls `probe` until it returns a true value; that value, or Failure after the deadline."""
    end = time.monotonic() + deadline_s
    last = None
    while time.monotonic() < end:
        last = probe()
        if last:
            return last
        time.sleep(pace_s)
    raise Failure("%s: not within %d s (last: %r)" % (what, deadline_s, last))


def start_display(procs):
    """A private Xvfb; its display name."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
         "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                raise Failure("Xvfb ended before naming its display")
            number += chunk
    return ":" + number.decode().strip()


class Window:
    def __init__(self, env, wid):
        self.env = env
        self.wid = wid

    def geometry(self):
        out = run(["xdotool", "getwindowgeometry", "--shell", self.wid], self.env)
        if out.returncode != 0:
            return None
        vals = dict(line.split("=", 1) for line in out.stdout.split() if "=" in line)
        return tuple(int(vals[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def net_state(self):
        out = run(["xprop", "-id", self.wid, "_NET_WM_STATE"], self.env)
        return out.stdout if out.returncode == 0 else ""

    def maximized(self):
        s = self.net_state()
        return "_NET_WM_STATE_MAXIMIZED_VERT" in s and "_NET_WM_STATE_MAXIMIZED_HORZ" in s

    def iconic(self):
        out = run(["xprop", "-id", self.wid, "WM_STATE"], self.env)
        return "Iconic" in out.stdout


def xdo(env, *args):
    out = run(["xdotool"] + [str(a) for a in args], env)
    if out.returncode != 0:
        raise Failure("xdotool %s: %s" % (" ".join(map(str, args)), out.stderr.strip()))


def grab(env, path, x, y, w, h):
    out = run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], env, 30)
    if out.returncode != 0:
        raise Failure("import: " + out.stderr.strip())


def differing_pixels(env, a, b):
    out = run(["compare", "-metric", "AE", a, b, "null:"], env, 30)
    # compare writes the metric on stderr and exits 1 when the images differ.
    m = re.match(r"\s*([0-9.e+]+)", out.stderr)
    if not m:
        raise Failure("compare: " + out.stderr.strip())
    return float(m.group(1))


def pixel(env, x, y):
    """The (r, g, b) on screen at (x, y)."""
    out = run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"], env, 30)
    m = re.search(r"\((\d+),(\d+),(\d+)", out.stdout.split("\n", 1)[-1])
    if out.returncode != 0 or not m:
        raise Failure("import: " + (out.stderr.strip() or out.stdout.strip()))
    return tuple(int(v) for v in m.groups())


def dark_pixels(env, path):
    """How many pixels of the image are dark: the icon's lines, none on a blank crop."""
    out = run(["convert", path, "-colorspace", "Gray", "-threshold", "50%", "-negate", "-format",
               "%[fx:round(mean*w*h)]", "info:"], env, 30)
    if out.returncode != 0:
        raise Failure("convert: " + out.stderr.strip())
    return int(out.stdout.strip())


def icon_drawn(env, path, reference, same):
    """The crop shows an icon (not a blank bar mid-repaint) that matches the reference or not."""
    if dark_pixels(env, path) < 12:
        return False
    diff = differing_pixels(env, reference, path)
    return diff <= 10 if same else diff > 10


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--out", required=True, help="directory for the screenshots")
    args = ap.parse_args()

    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "import", "compare", "convert"):
        if not shutil.which(tool):
            print("FAIL: %s is not installed (Debian packages xvfb, openbox, xdotool, x11-utils, "
                  "imagemagick)" % tool, file=sys.stderr)
            return 1

    os.makedirs(args.out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="orvanta-window-")
    procs = []
    lines = []
    try:
        display = start_display(procs)
        env = dict(os.environ)
        for k in list(env):
            if k.startswith("GW_"):
                del env[k]
        env.update({
            "DISPLAY": display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "ORVANTA_TRACE": "1",
            # Nothing listens there: the bar works whatever the gateway says.
            "GW_URL": "http://127.0.0.1:9",
        })
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        procs.append(wm)
        wait_until("the window manager",
                   lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env).stdout)

        def start_program():
            app = subprocess.Popen([args.exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True, errors="replace")
            procs.append(app)
            ready = threading.Event()

            def read_stderr():
                for raw in app.stderr:
                    lines.append(raw.rstrip("\n"))
                    if raw.startswith("orvanta-trace: page-ready"):
                        ready.set()

            threading.Thread(target=read_stderr, daemon=True).start()
            wait_until("the page's first paint", lambda: ready.is_set() or app.poll() is not None)
            if app.poll() is not None:
                raise Failure("orvanta exited with %d" % app.returncode)

            def find_window():
                out = run(["xdotool", "search", "--onlyvisible", "--name", "^Orvanta$"], env)
                ids = out.stdout.split()
                return ids[0] if ids else None

            return app, Window(env, wait_until("the window Orvanta", find_window))

        def sidebar_pixel(win):
            """The sidebar's own background right of the brand (away from the pop-up and its
            shadow), once the frame is drawn (its logo tile is blue)."""
            g = win.geometry()
            wait_until("the sidebar's logo tile", lambda: (lambda p: p[2] > 200 and p[0] < 80)(
                pixel(env, g[0] + 36, g[1] + BAR_H + 40)))
            return pixel(env, g[0] + SIDEBAR_SPOT[0], g[1] + SIDEBAR_SPOT[1])

        def close_program(app, win):
            g = wait_until("the window's geometry", win.geometry)
            xdo(env, "mousemove", g[0] + g[2] - BUTTON_W // 2, g[1] + BAR_H // 2)
            xdo(env, "click", 1)
            code = wait_until("the program to end", lambda: app.poll() is not None and [app.returncode])[0]
            if code != 0:
                raise Failure("orvanta exited with %d after closing" % code)

        app, win = start_program()
        x0, y0, w0, h0 = wait_until("the window's geometry", win.geometry)
        if (w0, h0) != (WIN_W, WIN_H):
            raise Failure("the window is %dx%d, expected %dx%d" % (w0, h0, WIN_W, WIN_H))
        grab(env, os.path.join(args.out, "window.png"), 0, 0, SCREEN_W, SCREEN_H)

        def max_button(geom):
            x, y, w, _ = geom
            return x + w - 2 * BUTTON_W + BUTTON_W // 2, y + BAR_H // 2

        def park_pointer():
            # Away from the buttons, so that no hover colour shows in the crops.
            xdo(env, "mousemove", SCREEN_W - 5, SCREEN_H - 5)

        def grab_max_button(name):
            x, y, w, _ = win.geometry()
            path = os.path.join(args.out, name)
            grab(env, path, x + w - 2 * BUTTON_W, y, BUTTON_W, BAR_H)
            return path

        # The middle button's icon as first drawn.
        park_pointer()
        restored_icon = os.path.join(args.out, "max-button-restored.png")
        wait_until("the maximise icon", lambda: dark_pixels(env, grab_max_button("max-button-restored.png")) >= 12)

        # Drag the bar by its free middle: the window follows the pointer.
        dx, dy = 150, 100
        px, py = x0 + 400, y0 + BAR_H // 2
        xdo(env, "mousemove", px, py)
        xdo(env, "mousedown", 1)
        # Paced like a hand: the move starts once the page has asked the shell for it.
        for step in range(1, 11):
            time.sleep(0.05)
            xdo(env, "mousemove", px + dx * step // 10, py + dy * step // 10)
        time.sleep(0.1)
        xdo(env, "mouseup", 1)

        def moved():
            g = win.geometry()
            return g if g and abs(g[0] - (x0 + dx)) <= 3 and abs(g[1] - (y0 + dy)) <= 3 else None

        x1, y1, _, _ = wait_until("the window to move by (%d, %d) from (%d, %d)" % (dx, dy, x0, y0), moved)

        # The middle button maximises; its icon turns into the two squares.
        bx, by = max_button(win.geometry())
        xdo(env, "mousemove", bx, by)
        xdo(env, "click", 1)
        wait_until("maximised by the button", win.maximized)
        wait_until("the full screen size", lambda: win.geometry()[2:] == (SCREEN_W, SCREEN_H))
        park_pointer()
        wait_until("the restore icon",
                   lambda: icon_drawn(env, grab_max_button("max-button-maximised.png"), restored_icon, same=False))
        grab(env, os.path.join(args.out, "window-maximised.png"), 0, 0, SCREEN_W, SCREEN_H)

        # And restores, back to the size and place it had.
        bx, by = max_button(win.geometry())
        xdo(env, "mousemove", bx, by)
        xdo(env, "click", 1)
        wait_until("restored by the button", lambda: not win.maximized())
        wait_until("the window's own size back",
                   lambda: (lambda g: g and g[2:] == (WIN_W, WIN_H) and abs(g[0] - x1) <= 3)(win.geometry()))
        park_pointer()
        wait_until("the maximise icon back",
                   lambda: icon_drawn(env, grab_max_button("max-button-again.png"), restored_icon, same=True))

        # A double press on the bar toggles maximise too.
        g = win.geometry()
        xdo(env, "mousemove", g[0] + 400, g[1] + BAR_H // 2)
        xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
        wait_until("maximised by a double press", win.maximized)
        # A press within the double-click time of the last one would count as a third click.
        time.sleep(0.8)
        g = win.geometry()
        xdo(env, "mousemove", g[0] + 400, g[1] + BAR_H // 2)
        xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
        wait_until("restored by a double press", lambda: not win.maximized())

        # The left button minimises; the window manager brings it back.
        wait_until("the window's own size back", lambda: win.geometry()[2:] == (WIN_W, WIN_H))
        g = win.geometry()
        xdo(env, "mousemove", g[0] + g[2] - 3 * BUTTON_W + BUTTON_W // 2, g[1] + BAR_H // 2)
        xdo(env, "click", 1)
        wait_until("minimised", win.iconic)
        xdo(env, "windowactivate", win.wid)
        wait_until("shown again", lambda: not win.iconic())

        # A first start is opaque: the sidebar's own colour. Set 100 with the keyboard (four tabs,
        # then the transparency button; its slider takes the focus) and the sidebar goes clear.
        opaque = sidebar_pixel(win)
        if opaque != (250, 250, 251):
            raise Failure("the opaque sidebar is %r, expected (250, 250, 251)" % (opaque,))
        g = win.geometry()
        xdo(env, "mousemove", g[0] + 700, g[1] + 300)
        xdo(env, "click", 1)
        xdo(env, "key", "--delay", 60, "Tab", "Tab", "Tab", "Tab", "Tab", "Return")
        time.sleep(0.3)
        xdo(env, "key", "End")
        clear = wait_until("the sidebar to turn clear", lambda: (lambda p: p if p != opaque else None)(
            pixel(env, g[0] + SIDEBAR_SPOT[0], g[1] + SIDEBAR_SPOT[1])))
        grab(env, os.path.join(args.out, "window-glass-100.png"), 0, 0, SCREEN_W, SCREEN_H)
        xdo(env, "key", "Escape")

        # The right button closes the window, and the program ends.
        close_program(app, win)

        # The next start comes up with the last transparency.
        app, win = start_program()
        again = sidebar_pixel(win)
        if again != clear:
            raise Failure("after a restart the sidebar is %r, expected %r as before the restart" % (again, clear))
        close_program(app, win)

        print("ok: drag moved the window, maximise/restore by button and double press, minimise, "
              "transparency kept across a restart, close")
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e, file=sys.stderr)
        if lines:
            print("--- program stderr (last 40 lines) ---", file=sys.stderr)
            for line in lines[-40:]:
                print(line, file=sys.stderr)
        return 1
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
