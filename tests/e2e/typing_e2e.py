#!/usr/bin/env python3
"""End-to-end check that fast typing loses nothing: a long name typed 10 ms a key into the Ctrl+S field of the
real zubrik window under Xvfb is kept under exactly that name.

Usage: typing_e2e.py ZUBRIK_BINARY. Exits 0 on success, 77 (skip) when no X server can be started.
"""
import os
import subprocess
import sys
import tempfile
import time

from xdriver import SKIP, start_xvfb, tear_down, wait_for, window_env, xdo

# Capitals (typed with Shift), digits, spaces and punctuation, as wide as the field takes.
NAME = "Quick Box-7 of WATR, sand!"


def log(msg):
    print("e2e: " + msg, flush=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    xvfb, display = start_xvfb()
    if not xvfb:
        log("SKIP: no X server could be started (Xvfb, xdotool and ImageMagick's import are needed)")
        return SKIP
    work = tempfile.mkdtemp(prefix="zubrik-e2e-")
    env = window_env(display, work)
    app = None
    try:
        app = subprocess.Popen([binary, "server:http://127.0.0.1:9"], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        wid = xdo(env, "search", "--sync", "--limit", "1", "--name", "^Zubrik$")
        assert wid, "no Zubrik window"
        xdo(env, "mousemove", "--window", wid, "270", "300")
        time.sleep(1.0)
        xdo(env, "key", "--window", wid, "ctrl+s")
        time.sleep(0.5)
        # Several keys reach every frame at this speed; each of them must arrive, in order.
        xdo(env, "type", "--window", wid, "--delay", "10", NAME)
        xdo(env, "key", "--window", wid, "Return")
        saves = os.path.join(work, "zubrik", "saves")
        def kept_files():
            return sorted(f for f in os.listdir(saves) if f.endswith(".zubrik")) if os.path.isdir(saves) else []
        wait_for("the kept simulation", kept_files, 30)
        time.sleep(0.5)
        kept = kept_files()
        want = NAME + ".zubrik"   # letters, digits and " -,!" are file-name safe as they are
        assert kept == [want], "saves/ holds %r, not %r" % (kept, want)
        xdo(env, "key", "--window", wid, "q")
        assert app.wait(timeout=20) == 0
        log("typing passed: kept as %s" % want)
        return 0
    finally:
        tear_down(work, xvfb, [app], log)


if __name__ == "__main__":
    sys.exit(main())
