"""Driving the real zubrik window in end-to-end tests: a private Xvfb, xdotool, screenshots and frame dumps."""
import os
import select
import shutil
import subprocess
import time

SKIP = 77   # CTest's skip code for these tests


def start_xvfb():
    """Starts Xvfb on a free display; returns (process, ":N"), or (None, None) when no X server can start."""
    if not shutil.which("Xvfb") or not shutil.which("xdotool") or not shutil.which("import"):
        return None, None
    r, w = os.pipe()
    # Without -noreset the server resets whenever its last client leaves and hangs up on connections made
    # meanwhile: a program replacing itself in place (the self-update) would find no display to open.
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    deadline = time.time() + 15
    data = b""
    while time.time() < deadline and not data.endswith(b"\n"):
        ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(r, 16)
        if not chunk:
            break
        data += chunk
    os.close(r)
    if not data.strip():
        proc.kill()
        return None, None
    return proc, ":" + data.decode().strip()


def window_env(display, work, **extra):
    """The environment of a zubrik under test: the Xvfb display, the work folder as home and data folder, and
    no SDL driver of the test runner's (which would hide the window)."""
    env = dict(os.environ, DISPLAY=display, HOME=work, XDG_DATA_HOME=work, **extra)
    env.pop("SDL_VIDEODRIVER", None)
    return env


def tear_down(work, xvfb, processes, log):
    """Stops what is still running (SIGTERM, then SIGKILL after 10 s), then Xvfb, and removes the work folder
    unless ZUBRIK_E2E_KEEP is set."""
    for proc in processes:
        if proc and proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    xvfb.kill()
    xvfb.wait()
    if os.environ.get("ZUBRIK_E2E_KEEP"):
        log("kept " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def xdo(env, *args, check=True):
    return subprocess.run(["xdotool", *args], env=env, check=check, capture_output=True, text=True,
                          timeout=20).stdout.strip()


def screenshot(env, wid, path):
    """The window as an 8-bit PPM file via ImageMagick's import; returns (width, height, rgb bytes)."""
    subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:" + path], env=env, check=True, timeout=30,
                   stderr=subprocess.DEVNULL)
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)   # P6, "w h", 255, pixels (import writes a plain header)
    w, h = map(int, parts[1].split())
    assert parts[2] == b"255", "screenshot is not 8 bits per channel"
    return w, h, parts[3]


def pixel(img, x, y):
    w, _, rgb = img
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


def read_ppm(path):
    """The pixels of a frame dump, after checking its header and size."""
    with open(path, "rb") as f:
        data = f.read()
    header = b"P6\n544 384\n255\n"
    assert data.startswith(header), "frame dump header %r" % data[:20]
    assert len(data) == len(header) + 544 * 384 * 3, "frame dump size %d" % len(data)
    return data[len(header):]


def wait_for(what, test, seconds=10, step=0.2):
    deadline = time.time() + seconds
    while time.time() < deadline:
        result = test()
        if result:
            return result
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def wait_for_dump(path, seconds=60):
    """The pixels of a frame dump once the program has written it whole: a dump is asked for with a key, and on a
    loaded machine the frame that writes it may come well after the key was sent."""
    def whole():
        try:
            return read_ppm(path)
        except (OSError, AssertionError):
            return None
    return wait_for("the frame dump " + os.path.basename(path), whole, seconds)


class MenuLayout:
    """The menu band's layout as the build writes it (tools/menu-layout, menu_layout.json in the build tree):
    where the palette's tools and the command bar's buttons stand, in window pixels at scale 1."""

    def __init__(self, path):
        import json
        with open(path) as f:
            self.data = json.load(f)
        self.slots = {s["key"]: s for s in self.data["palette"]}
        self.buttons = {b["command"]: b for b in self.data["command_bar"]}

    def tool(self, key):
        """The point to click for a tool: "WATR", "WALL_SOLID", "SIGN", "NONE" (the eraser) and so on."""
        return tuple(self.slots[key]["click"])

    def swatch(self, key):
        """The tool's swatch as ranges of columns and rows (inside its selection frame)."""
        s = self.slots[key]
        return range(s["x"] + 2, s["x"] + s["w"] - 2), range(s["y"] + 2, s["y"] + s["h"] - 2)

    def button(self, command):
        """The point to click for a command-bar button: "open", "save", "tags", "sign_in" and so on."""
        return tuple(self.buttons[command]["click"])

    def text_at(self, command):
        """Where the button's text starts (its x is 0 when it has none)."""
        return tuple(self.buttons[command]["text"])

    def bar_rows(self):
        first, last = self.data["command_bar_rows"]
        return range(first, last + 1)
