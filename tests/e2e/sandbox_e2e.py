#!/usr/bin/env python3
"""End-to-end check of the real zubrik window under Xvfb, driven with xdotool.

Usage: sandbox_e2e.py ZUBRIK_BINARY BUILD_TYPE MENU_LAYOUT. Exits 0 on success, 77 (skip) when no X server can
be started. In a Release build it also checks that fps:0 runs flat out. MENU_LAYOUT is the menu band's layout
the build writes (menu_layout.json), where the clicks on the palette aim.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from xdriver import SKIP, MenuLayout, pixel, read_ppm, screenshot, start_xvfb, tear_down, wait_for, window_env, xdo

WATR = (0x20, 0x30, 0xD0)


INTRO_SECONDS = 8.0   # at 60 frames a second the intro's 2,047 frames last 34 s
FLAT_OUT_SECONDS = 30.0


def log(msg):
    print("e2e: " + msg, flush=True)


def intro_pixels(img):
    """White-ish pixels in the upper left of the simulation area, where the intro text stands."""
    return sum(1 for y in range(20, 200) for x in range(16, 500) if min(pixel(img, x, y)) > 200)


def start_app(binary, work, env, *args):
    app = subprocess.Popen([binary, "server:http://127.0.0.1:9"] + list(args), cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    wid = xdo(env, "search", "--sync", "--limit", "1", "--name", "^Zubrik$")
    assert wid, "no Zubrik window"
    return app, wid, time.monotonic()


def check_flat_out(binary, work, env):
    """With fps:0 the loop runs unpaced, as it always did: the intro is gone within a few seconds (on a busy
    machine it may take longer than INTRO_SECONDS, so the check waits up to FLAT_OUT_SECONDS)."""
    app, wid, started = start_app(binary, work, env, "fps:0")
    try:
        time.sleep(max(0.0, started + INTRO_SECONDS - time.monotonic()))
        left = intro_pixels(screenshot(env, wid, os.path.join(work, "flat.ppm")))
        while left >= 50 and time.monotonic() < started + FLAT_OUT_SECONDS:
            time.sleep(1.0)
            left = intro_pixels(screenshot(env, wid, os.path.join(work, "flat.ppm")))
        assert left < 50, "fps:0: the intro text is still there after %.0f s" % FLAT_OUT_SECONDS
        xdo(env, "mousemove", "--window", wid, "270", "300")
        time.sleep(0.2)
        # Escape with nothing on the screen asks whether to quit; Enter answers it.
        xdo(env, "key", "Escape")
        time.sleep(0.5)
        assert app.poll() is None, "Escape quit without asking"
        xdo(env, "key", "Return")
        app.wait(timeout=10)
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(timeout=20)


def main():
    binary = os.path.abspath(sys.argv[1])
    release = len(sys.argv) > 2 and sys.argv[2] == "Release"
    menu = MenuLayout(sys.argv[3])
    xvfb, display = start_xvfb()
    if not xvfb:
        log("SKIP: no X server could be started (Xvfb, xdotool and ImageMagick's import are needed)")
        return SKIP
    work = tempfile.mkdtemp(prefix="zubrik-e2e-")
    env = window_env(display, work)
    app = None
    try:
        if release:
            check_flat_out(binary, work, env)
            for name in os.listdir(work):
                if name.startswith("zubrik."):
                    os.remove(os.path.join(work, name))
            # Nor its last session: a session coming back replaces the intro with a short notice.
            shutil.rmtree(os.path.join(work, "zubrik"), ignore_errors=True)
        app, wid, started = start_app(binary, work, env)
        # At the default pace the intro text is still on screen well after start.
        time.sleep(max(0.0, started + INTRO_SECONDS - time.monotonic()))
        first = screenshot(env, wid, os.path.join(work, "start.ppm"))
        assert first[0] == 544 and first[1] == 444, "window is %dx%d" % first[:2]
        bright = intro_pixels(first)
        assert bright > 500, "intro text not visible after %.0f s (%d bright pixels)" % (INTRO_SECONDS, bright)

        def move(x, y):
            xdo(env, "mousemove", "--window", wid, str(x), str(y))
            time.sleep(0.05)

        # Buttons are read as state once per frame, so every press is held long enough to be seen.
        def press(button):
            xdo(env, "mousedown", str(button))
            time.sleep(0.15)

        def release(button):
            xdo(env, "mouseup", str(button))
            time.sleep(0.15)

        def click(x, y, button=1):
            move(x, y)
            press(button)
            release(button)

        def key(name, settle=0.2):
            xdo(env, "key", name)
            time.sleep(settle)

        # A floor of solid wall across the whole width (cells 0..135, rows 300..307): the wall tool on the right
        # button, Ctrl+drag. A floor with open ends would let water spreading at a fast pace spill round it and
        # pool underneath.
        click(*menu.tool("WALL_SOLID"), 3)
        move(1, 300)
        xdo(env, "keydown", "ctrl")
        press(3)
        move(542, 306)
        release(3)
        xdo(env, "keyup", "ctrl")
        # WATR on the left button, then a freehand stroke above the floor.
        click(*menu.tool("WATR"))
        move(200, 150)
        press(1)
        for x in range(200, 341, 7):
            move(x, 150)
        release(1)
        time.sleep(0.3)
        # Ctrl+Z takes the stroke back, Ctrl+Y brings it again.
        def water_rows(name):
            img = screenshot(env, wid, os.path.join(work, name))
            return [y for y in range(0, 300) for x in range(0, 544) if pixel(img, x, y) == WATR]

        def water_on_screen(name):
            return len(water_rows(name))

        def water_fallen():
            rows = water_rows("falling.ppm")
            return len(rows) > 100 and min(rows) > 200
        # A step is restored within a frame or two, but a sanitizer build takes far longer: wait for it.
        key("ctrl+z", 0.2)
        wait_for("the stroke undone", lambda: water_on_screen("undone.ppm") == 0)
        key("ctrl+y", 0.2)
        wait_for("the stroke redone", lambda: water_on_screen("redone.ppm") > 100)
        # The water falls onto the floor; how many frames that takes in wall time depends on the machine's load.
        wait_for("the water to fall onto the floor", water_fallen, 60)
        # Cycle the display mode once round (3 -> 0 -> 1 -> 2 -> 3), pause and resume, then pause and dump.
        for _ in range(4):
            key("c")
        key("space")
        key("space", 0.5)
        key("space")
        key("p", 0.5)
        later = screenshot(env, wid, os.path.join(work, "later.ppm"))

        # A sign: the sign tool, a click in the area, a text and Enter.
        click(*menu.tool("SIGN"))
        click(272, 60)
        time.sleep(0.3)
        xdo(env, "type", "--delay", "120", "Hello")
        key("Return", 0.4)
        key("p", 0.5)
        # Two stamps copied with S and a drag, then K opens the browser; a click on the newest stamp (slot 0,
        # centred on (68, 48)) picks it up and a click at (400, 100) pastes it there.
        for (x1, y1, x2, y2) in ((200, 250, 340, 310), (24, 280, 100, 316)):
            key("s")
            move(x1, y1)
            press(1)
            move((x1 + x2) // 2, (y1 + y2) // 2)
            move(x2, y2)
            release(1)
        key("k", 0.5)
        click(68, 48)
        time.sleep(0.3)
        click(400, 100)
        time.sleep(0.3)
        key("p", 0.5)
        key("q", 0)
        code = app.wait(timeout=20)
        assert code == 0, "exit status %d" % code
        # Started again, the last session is back: the water and the floor are in a new dump.
        app, wid, _ = start_app(binary, work, env)
        time.sleep(1.0)
        xdo(env, "mousemove", "--window", wid, "270", "340")
        time.sleep(0.2)
        key("p", 0.5)
        key("q", 0)
        code = app.wait(timeout=20)
        assert code == 0, "exit status %d after the restart" % code
        back = read_ppm(os.path.join(work, "frame0003.ppm"))
        back_water = sum(1 for i in range(544 * 300) if tuple(back[i * 3:i * 3 + 3]) == WATR)
        assert back_water > 100, "the last session did not come back (%d water pixels)" % back_water

        rgb = read_ppm(os.path.join(work, "frame0000.ppm"))
        water = [(i % 544, i // 544) for i in range(544 * 384) if tuple(rgb[i * 3:i * 3 + 3]) == WATR]
        assert len(water) > 100, "only %d water pixels in the dump" % len(water)
        assert min(y for _, y in water) > 200, "the water did not fall"
        below = sum(1 for _, y in water if y >= 300)
        assert below == 0, "%d water pixels inside or under the floor" % below
        wall = sum(1 for y in range(300, 308) for x in range(0, 544) if rgb[(y * 544 + x) * 3] > 0)
        assert wall > 2000, "no wall floor in the dump (%d lit pixels)" % wall
        # The palette's WATR swatch and the command bar have colour; the band is not empty.
        columns, rows = menu.swatch("WATR")
        swatch = [pixel(later, x, y) for y in rows for x in columns]
        assert any(p[2] > 150 and p[0] < 100 for p in swatch), "no water-coloured swatch"
        bar = sum(1 for y in menu.bar_rows() for x in range(0, 544) if max(pixel(later, x, y)) > 60)
        assert bar > 200, "command bar looks empty (%d lit pixels)" % bar

        # The sign: a grey box above its anchor (272, 60) with white text inside.
        signed = read_ppm(os.path.join(work, "frame0001.ppm"))
        def at(img, x, y):
            return tuple(img[(y * 544 + x) * 3:(y * 544 + x) * 3 + 3])
        frame = sum(1 for y in range(38, 60) for x in range(230, 315) if at(signed, x, y) == (192, 192, 192))
        text = sum(1 for y in range(42, 56) for x in range(240, 305) if at(signed, x, y) == (255, 255, 255))
        assert frame > 40 and text > 10, "no sign drawn (%d frame, %d text pixels)" % (frame, text)
        # The stamps are on disk and the pasted one (walls of the floor) shows at (400, 100).
        names = sorted(os.listdir(os.path.join(work, "stamps")))
        assert "stamps.def" in names and sum(n.endswith(".stm") for n in names) == 2, names
        pasted = read_ppm(os.path.join(work, "frame0002.ppm"))
        lit = sum(1 for y in range(70, 130) for x in range(350, 450) if max(at(pasted, x, y)) > 60)
        before = sum(1 for y in range(70, 130) for x in range(350, 450) if max(at(signed, x, y)) > 60)
        assert lit > before + 100, "no pasted stamp near (400, 100): %d lit pixels, %d before" % (lit, before)
        log("passed: %d water pixels, lowest at row %d" % (len(water), max(y for _, y in water)))
        return 0
    finally:
        tear_down(work, xvfb, [app], log)


if __name__ == "__main__":
    sys.exit(main())
