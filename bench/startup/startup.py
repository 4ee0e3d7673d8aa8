#!/usr/bin/env python3
"""Start-up benchmark: process start to first paint of the page, and peak memory of the whole
process tree (the web view runs in helper processes), for the program and for a bare WebKitGTK
window loading the same embedded page. Needs a display (run under xvfb-run).

usage: startup.py BUILD_DIR [RUNS]"""
import os, re, statistics, subprocess, sys, tempfile, time


def tree(pid):
    children = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open(f'/proc/{d}/stat') as f:
                    ppid = int(f.read().rsplit(')', 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def peak_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f'/proc/{p}/status') as f:
                m = re.search(r'VmHWM:\s+(\d+)', f.read())
                total += int(m.group(1)) if m else 0
        except OSError:
            pass
    return total


def run_once(argv, marker, env):
    proc = subprocess.Popen(argv, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env, text=True)
    deadline = time.monotonic() + 60
    ms = None
    try:
        for line in proc.stderr:
            m = re.search(marker + r' ms=(\d+)', line)
            if m:
                ms = int(m.group(1))
                break
            if time.monotonic() > deadline:
                break
        time.sleep(0.5)  # let the page settle before the memory is read
        kib = peak_kib(tree(proc.pid))
    finally:
        proc.kill()
        proc.wait()
    if ms is None:
        raise SystemExit(f'{argv[0]} never reported {marker}')
    return ms, kib


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    home = tempfile.mkdtemp(prefix='orv-bench-')
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + '/data', XDG_CACHE_HOME=home + '/cache',
               ORVANTA_TRACE='1', GW_URL='ws://127.0.0.1:9/v1/session')
    cases = {
        'orvanta': ([f'{build}/src/orvanta'], 'page-ready'),
        'bare webkit': ([f'{build}/bench/startup/bench_bare_webkit'], 'bare-ready'),
    }
    results = {}
    for name, (argv, marker) in cases.items():
        samples = [run_once(argv, marker, env) for _ in range(runs)]
        results[name] = (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples))
        print(f'{name:12s} first paint {results[name][0]:7.0f} ms   peak RSS {results[name][1] / 1024:7.1f} MiB')
    a, b = results['orvanta'], results['bare webkit']
    print(f'ratio        first paint {a[0] / b[0]:.2f}x   peak RSS {a[1] / b[1]:.2f}x   (goal <= 1.2x)')


if __name__ == '__main__':
    main()
