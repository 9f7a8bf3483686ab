#!/usr/bin/env python3
"""End-to-end check of the online screens in the real window under Xvfb, against a local zubrik-server.

Usage: online_e2e.py ZUBRIK_BINARY ZUBRIK_SERVER_BINARY MENU_LAYOUT. Signs in, opens a shared save from the
browser, saves it again under a new name and tags it. Exits 0 on success, 77 (skip) when no X server can be
started. MENU_LAYOUT is the menu band's layout the build writes (menu_layout.json), where the clicks on the
command bar aim.
"""
import bz2
import hashlib
import http.client
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdriver as e  # noqa: E402
from sandbox_e2e import log  # noqa: E402

DUST_BOX = (200, 100, 40, 20)   # x, y, w, h of the DUST block in the shared save
USER, PASSWORD = "alice", "wonder land"


def shared_save_and_thumb():
    """A save of the whole area holding a block of DUST, and its compressed thumbnail."""
    x0, y0, w, h = DUST_BOX
    types = bytearray(544 * 384)
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            types[y * 544 + x] = 1
    n = w * h
    body = bytes(136 * 96) + bytes(types) + bytes([127]) * (2 * n) + bytes(n) + b"\0"
    save = b"fuCK" + bytes([24, 4, 136, 96]) + struct.pack("<I", len(body)) + bz2.compress(body, 9)
    thumb = b"ShIt" + bytes([22, 4, 136, 96]) + bz2.compress(bytes(types), 9)
    return save, thumb


def upload(host, port, name, save, thumb):
    """Uploads a save as the client's form request does; returns the new id."""
    key = hashlib.md5(PASSWORD.encode()).hexdigest()
    fields = [("name", None, name.encode()), ("data", "save.bin", save), ("thumb", "thumb.bin", thumb)]
    boundary = "e2eBoundaryQz7"
    body = b""
    for field, filename, data in fields:
        body += b"--" + boundary.encode() + b"\r\nContent-transfer-encoding: binary\r\n"
        body += b'content-disposition: form-data; name="' + field.encode() + b'"'
        if filename:
            body += b'; filename="' + filename.encode() + b'"'
        body += b"\r\n\r\n" + data + b"\r\n"
    body += b"--" + boundary.encode() + b"--\r\n"
    digest = hashlib.md5(USER.encode() + b"-" + b"".join(d + b"-" for _, _, d in fields) + key.encode()).hexdigest()
    c = http.client.HTTPConnection(host, port, timeout=10)
    c.request("POST", "/zubrik/save.php", body, {"X-Auth-User": USER, "X-Auth-Objects": "name data thumb",
              "X-Auth-Hash": digest, "Content-type": "multipart/form-data, boundary=" + boundary})
    answer = c.getresponse().read().decode()
    assert answer.startswith("OK "), answer
    return answer[3:].strip()


def get(host, port, path):
    c = http.client.HTTPConnection(host, port, timeout=10)
    c.request("GET", path)
    return c.getresponse().read().decode(errors="replace")


def main():
    binary, server_binary = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    menu = e.MenuLayout(sys.argv[3])
    xvfb, display = e.start_xvfb()
    if not xvfb:
        log("SKIP: no X server could be started (Xvfb and xdotool are needed)")
        return e.SKIP
    work = tempfile.mkdtemp(prefix="zubrik-online-e2e-")
    data = os.path.join(work, "data")
    server = subprocess.Popen([server_binary, "--data", data, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                              stderr=open(os.path.join(work, "server.log"), "wb"))
    app = None
    try:
        m = re.search(r"listening on http://([0-9.]+):([0-9]+)", server.stdout.readline().decode())
        assert m, "zubrik-server did not start"
        host, port = m.group(1), int(m.group(2))
        subprocess.run([server_binary, "--data", data, "user", "add", USER], input=(PASSWORD + "\n").encode(),
                       check=True, timeout=20, capture_output=True)
        save, thumb = shared_save_and_thumb()
        save_id = upload(host, port, "dust block", save, thumb)

        env = e.window_env(display, work)
        app = subprocess.Popen([binary, "server:http://%s:%d" % (host, port)], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        wid = e.xdo(env, "search", "--sync", "--limit", "1", "--name", "^Zubrik$")
        time.sleep(1.0)

        def move(x, y):
            e.xdo(env, "mousemove", "--window", wid, str(x), str(y))
            time.sleep(0.05)

        def click(x, y, settle=0.3):
            move(x, y)
            e.xdo(env, "mousedown", "1")
            time.sleep(0.15)
            e.xdo(env, "mouseup", "1")
            time.sleep(settle)

        def key(name, settle=0.3):
            e.xdo(env, "key", name)
            time.sleep(settle)

        def type_text(text):
            e.xdo(env, "type", "--delay", "60", text)
            time.sleep(0.2)

        # Sign in: the user area of the command bar; Enter moves from the name to the password, Enter signs in.
        click(*menu.button("sign_in"))
        type_text(USER)
        key("Return", 0.2)
        type_text(PASSWORD)
        key("Return", 0.2)
        md5 = hashlib.md5(PASSWORD.encode()).hexdigest().encode()

        def signed_in_prefs():
            try:
                prefs = open(os.path.join(work, "zubrik.def"), "rb").read()
            except OSError:
                return None
            return prefs if USER.encode() in prefs and md5 in prefs else None
        prefs = e.wait_for("the sign-in in the preferences", signed_in_prefs, 60)
        assert USER.encode() in prefs and md5 in prefs and PASSWORD.encode() not in prefs, "preferences after sign-in"

        # Open the browser (paused, so the opened save stays put); the first tile shows the DUST block.
        key("space", 0.2)
        move(300, 300)
        click(*menu.button("open"))

        def thumbnail_shown():
            shot = e.screenshot(env, wid, os.path.join(work, "browser.ppm"))
            return sum(1 for y in range(150, 160) for x in range(40, 50) if max(e.pixel(shot, x, y)) > 60) > 20
        e.wait_for("the thumbnail in the first tile", thumbnail_shown, 60)
        click(54, 172, 0.8)
        key("p", 0.5)
        rgb = e.wait_for_dump(os.path.join(work, "frame0000.ppm"))
        opened = e.screenshot(env, wid, os.path.join(work, "opened.ppm"))
        x0, y0, w, h = DUST_BOX
        dust = sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w)
                   if max(rgb[(y * 544 + x) * 3:(y * 544 + x) * 3 + 3]) > 60)
        assert dust > w * h * 0.9, "the opened save is not on screen (%d of %d pixels)" % (dust, w * h)
        (name_x, text_y), (user_x, _) = menu.text_at("save"), menu.text_at("sign_in")
        name_px = sum(1 for y in range(text_y, text_y + 10) for x in range(name_x, name_x + 52)
                      if e.pixel(opened, x, y) == (255, 255, 255))
        user_px = sum(1 for y in range(text_y, text_y + 10) for x in range(user_x, user_x + 34)
                      if e.pixel(opened, x, y) == (255, 255, 255))
        assert name_px > 20 and user_px > 10, "command bar: %d name, %d user pixels" % (name_px, user_px)

        # Save under a new name through the dialog (right of the quick-save separator): a new server save.
        click(*menu.button("save"))
        type_text(" 2")
        key("Return", 1.0)
        query = "/zubrik/search.php?s=0&n=21&q=user%3A" + USER

        def new_id():
            for line in get(host, port, query).splitlines():
                if line.endswith(" " + USER + " dust block 2"):
                    return line.split(" ")[0]
            return None
        copy_id = e.wait_for("the renamed save in the listing", new_id, 60)
        assert copy_id != save_id

        # Tag it: the tags button, a click on the add field, a word and Enter; Escape twice closes the dialog,
        # and Q quits at once.
        click(*menu.button("tags"), 0.5)
        click(250, 288)
        type_text("water")
        key("Return", 0.8)
        e.wait_for("the tag on the server", lambda: "water" in get(host, port, "/zubrik/tags.php?id=" + copy_id), 60)
        key("Escape")
        key("Escape")
        e.xdo(env, "key", "q", check=False)
        assert app.wait(timeout=20) == 0

        server_log = open(os.path.join(work, "server.log")).read()
        for target in ("/zubrik/login.php", "/zubrik/search.php?s=0&n=16&t=30&q=", "/zubrik/thumbs/" + save_id,
                       "/zubrik/saves/" + save_id, "/zubrik/tags.php?id=" + save_id, "/zubrik/save.php",
                       "/zubrik/tagadd.php"):
            assert target in server_log, "no request for " + target
        log("online passed: opened save %s, saved as %s and tagged" % (save_id, copy_id))
        return 0
    finally:
        e.tear_down(work, xvfb, [app, server], log)


if __name__ == "__main__":
    sys.exit(main())
