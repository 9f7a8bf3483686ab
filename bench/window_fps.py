#!/usr/bin/env python3
"""Runs the real window flat out on the dense mixed state under a private Xvfb and prints its frames a second,
where its frames go, and the whole frame over the simulation's time (window_bench, a few runs).
usage: bench/window_fps.py [BUILD_DIR] [RUNS] [FRAMES] [THREADS]
  (defaults: build/release, 3 runs, 200 frames, the threads setting's automatic count)"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xdriver import start_xvfb, window_env  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    frames = sys.argv[3] if len(sys.argv) > 3 else "200"
    threads = sys.argv[4] if len(sys.argv) > 4 else "auto"
    bench = os.path.join(build, "bench", "window_bench")
    sim = os.path.join(build, "tools", "zubrik-sim", "zubrik-sim")
    for program in (bench, sim):
        if not os.access(program, os.X_OK):
            sys.exit(f"window_fps: no {program} (build it with ./scripts/build.sh release)")
    xvfb, display = start_xvfb()
    if not xvfb:
        sys.exit("window_fps: Xvfb, xdotool or ImageMagick's import is missing")
    work = tempfile.mkdtemp(prefix="zubrik-window-fps-")
    try:
        save = os.path.join(work, "dense.save")
        subprocess.run([sim, "--scene", "dense", "--frames", "0", "--save", save], check=True, timeout=60)
        with open(os.path.join(work, "zubrik.conf"), "w") as f:
            f.write("hud = 1\n")   # the H overlay on, as someone watching the frame rate has it
            f.write("threads = %s\n" % threads)
        env = window_env(display, work)
        for _ in range(runs):
            out = subprocess.run([bench, save, frames], cwd=work, env=env, check=True, timeout=300,
                                 stdout=subprocess.PIPE, text=True).stdout
            print(out, end="", flush=True)
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
