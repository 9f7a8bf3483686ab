#!/usr/bin/env python3
"""End-to-end self-update under Xvfb: zubrik-server publishes a signed package, a copy of zubrik shows the
new-version notice, downloads, verifies and installs it over itself, and the restarted copy shows the success
box.

Usage: update_e2e.py ZUBRIK ZUBRIK_NEXT ZUBRIK_SERVER. ZUBRIK_NEXT is zubrik built to take itself for version
24.10. Exits 0 on success, 77 (skip) when no X server can be started.
"""
import os
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from xdriver import SKIP, pixel, screenshot, start_xvfb, tear_down, wait_for, window_env, xdo  # noqa: E402

YELLOW = (255, 216, 32)
SUCCESS_TITLE = (160, 160, 255)
ERROR_TITLE = (255, 64, 32)


def log(msg):
    print("update-e2e: " + msg, flush=True)


def count(img, colour, x0, x1, y0, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixel(img, x, y) == colour)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=60, **kw).stdout


def main():
    zubrik, zubrik_next, server_bin = (os.path.abspath(a) for a in sys.argv[1:4])
    xvfb, display = start_xvfb()
    if not xvfb:
        log("SKIP: no X server could be started (Xvfb, xdotool and ImageMagick's import are needed)")
        return SKIP
    work = tempfile.mkdtemp(prefix="zubrik-update-e2e-")
    data = os.path.join(work, "data")
    install_dir = os.path.join(work, "installed")
    run_dir = os.path.join(work, "run")
    os.makedirs(install_dir)
    os.makedirs(run_dir)
    program = os.path.join(install_dir, "zubrik")
    shutil.copy(zubrik, program)
    os.chmod(program, 0o700)
    server = app = None
    try:
        keys = os.path.join(work, "keys")
        public_key = run([server_bin, "--data", data, "--keys", keys, "keygen"]).strip()
        run([server_bin, "--data", data, "--keys", keys, "publish", zubrik_next, "24.10"])
        server_log = open(os.path.join(work, "server.log"), "w")
        server = subprocess.Popen([server_bin, "--data", data, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                  stderr=server_log, text=True)
        ready, _, _ = select.select([server.stdout], [], [], 20)
        assert ready, "zubrik-server did not start"
        line = server.stdout.readline()
        url = line.strip().split("listening on ", 1)[1]

        env = window_env(display, work, ZUBRIK_SERVER=url)
        env.pop("ZUBRIK_UPDATE_KEY", None)
        env["ASAN_OPTIONS"] = "detect_leaks=0"   # libX11 keeps allocations until exit
        app_log = open(os.path.join(work, "zubrik.log"), "w")
        app = subprocess.Popen([program, "server:" + url, "update-key:" + public_key], cwd=run_dir, env=env,
                               stdout=app_log, stderr=subprocess.STDOUT)
        wid = xdo(env, "search", "--sync", "--limit", "1", "--name", "^Zubrik$")
        assert wid, "no Zubrik window"
        shot = os.path.join(work, "shot.ppm")

        def shows(test):
            return lambda: test(screenshot(env, wid, shot))

        # The notice's frame ends at x 498, rows 362..375.
        wait_for("the new-version notice", shows(lambda img: pixel(img, 498, 368) == YELLOW), 60)
        xdo(env, "mousemove", "--window", wid, "470", "368")
        time.sleep(0.1)
        xdo(env, "mousedown", "1")
        time.sleep(0.15)
        xdo(env, "mouseup", "1")
        # The confirmation box: the "Update" button's frame at (312, 206).
        wait_for("the confirmation box", shows(lambda img: pixel(img, 312, 206) == (192, 192, 192)), 60)
        xdo(env, "key", "Return")

        # The process replaces itself (argument zero "zubrik-update") and the new program opens its own window.
        def restarted():
            with open("/proc/%d/cmdline" % app.pid, "rb") as f:
                return f.read() == b"zubrik-update\0"
        wait_for("the program to replace itself", restarted, 60)
        seen = time.time()

        def new_window():
            found = xdo(env, "search", "--name", "^Zubrik$", check=False).split()
            other = next((w for w in found if w != wid), None)
            # The X server may hand the new connection the old one's id range, so after a while the old id
            # can only be the new program's window.
            if other is None and found and time.time() - seen > 3:
                other = found[0]
            return other
        wid = wait_for("the restarted program's window", new_window, 60)

        def finaliser_box(img):
            if count(img, ERROR_TITLE, 160, 260, 168, 182) > 5:
                raise AssertionError("the restarted program reports a failed update")
            return count(img, SUCCESS_TITLE, 160, 260, 168, 182) > 5
        wait_for("the success box", shows(finaliser_box), 60)
        with open(program, "rb") as f, open(zubrik_next, "rb") as g:
            assert f.read() == g.read(), "the installed program is not the published one"
        assert stat.S_IMODE(os.stat(program).st_mode) == 0o755, "mode %o" % os.stat(program).st_mode
        assert not os.path.exists(program + "-update"), "the temporary file is left"
        with open(os.path.join(run_dir, "zubrik.def"), "rb") as f:
            assert f.read()[-3:] == bytes([24, 9, 0]), "the update mark was not cleared at the restart"

        xdo(env, "mousemove", "--window", wid, "272", "100")
        xdo(env, "key", "Return")
        wait_for("the success box to close", shows(lambda img: count(img, SUCCESS_TITLE, 160, 260, 168, 182) == 0), 60)
        xdo(env, "key", "q")
        code = app.wait(timeout=20)
        assert code == 0, "exit status %d" % code
        server.terminate()
        server.wait(timeout=20)
        server_log.close()
        with open(os.path.join(work, "server.log")) as f:
            requests = f.read()
        for path in ("method=GET route=update_file target=/update/zubrik-lin32-sse3.bin status=200",
                     "method=GET route=update_file target=/update/zubrik-lin32-sse3.bin.sig status=200"):
            assert path in requests, "the server log lacks " + path
        app_log.close()
        log("passed: package published, offered, downloaded, verified, installed and the restart reported success")
        return 0
    except BaseException:
        for name in ("zubrik.log", "server.log"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    log("%s:\n%s" % (name, f.read()[-4000:]))
        if app:
            log("zubrik is %s" % ("running" if app.poll() is None else "gone, status %s" % app.returncode))
        raise
    finally:
        tear_down(work, xvfb, [app, server], log)


if __name__ == "__main__":
    sys.exit(main())
