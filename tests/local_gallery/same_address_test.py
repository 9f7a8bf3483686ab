# The local gallery keeps its address from one start to the next: the default port while it is free, else
# one chosen once and remembered in the data folder; a second session running at the same time gets a
# passing port and leaves the remembered one alone; a server of one's own starts nothing.
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

WRAPPER, SERVER = sys.argv[1], sys.argv[2]
ADDRESS_LINE = re.compile(r"^The local server's web gallery: (http://127\.0\.0\.1:(\d+))/$", re.M)
START_SECONDS = 60

# The command run inside the session: asks the server it was given for its version and prints the answer.
ASK_SERVER = ("import os, urllib.request; url = os.environ['ZUBRIK_SERVER']; "
              "print('asked', url, urllib.request.urlopen(url + '/zubrik/version.txt', timeout=10).status)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SameAddress(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.default = free_port()
        self.env = dict(os.environ, XDG_DATA_HOME=self.home.name, ZUBRIK_GALLERY_PORT=str(self.default))
        self.data = os.path.join(self.home.name, "zubrik", "server")

    def tearDown(self):
        self.home.cleanup()

    def start(self, *command):
        """One session running command (by default the server question): its output and the gallery port."""
        command = command or (sys.executable, "-c", ASK_SERVER)
        out = subprocess.run(["sh", WRAPPER, SERVER, *command], env=self.env, capture_output=True, text=True,
                             timeout=START_SECONDS)
        self.assertEqual(out.returncode, 0, out.stderr)
        found = ADDRESS_LINE.search(out.stdout)
        return out.stdout, (int(found.group(2)) if found else None)

    def test_two_starts_give_the_default_address_and_the_session_reaches_it(self):
        first, port = self.start()
        self.assertEqual(port, self.default)
        self.assertIn("asked http://127.0.0.1:%d 200" % port, first)
        self.assertEqual(self.start()[1], port)
        self.assertFalse(os.path.exists(os.path.join(self.data, "gallery-port")))

    def test_a_taken_default_gives_one_other_port_for_good(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", self.default))
            holder.listen()
            out, port = self.start()
            self.assertIsNotNone(port, out)
            self.assertNotEqual(port, self.default)
            self.assertIn("asked http://127.0.0.1:%d 200" % port, out)
            self.assertEqual(self.start()[1], port)
        # Free again, the default does not win back: the address people kept stays.
        self.assertEqual(self.start()[1], port)
        with open(os.path.join(self.data, "gallery-port")) as f:
            self.assertEqual(f.read().strip(), str(port))

    def test_a_second_session_at_the_same_time_passes_without_moving_the_address(self):
        release = os.path.join(self.home.name, "release")
        # The first session waits (bounded) until the test lets it go.
        wait = ("import os, time\nfor _ in range(600):\n    if os.path.exists(%r): break\n    time.sleep(0.05)\n"
                % release)
        first = subprocess.Popen(["sh", WRAPPER, SERVER, sys.executable, "-c", "print('up', flush=True)\n" + wait],
                                 env=self.env, stdout=subprocess.PIPE, text=True)
        try:
            lines = [first.stdout.readline(), first.stdout.readline()]
            self.assertEqual(lines[1].strip(), "up", lines)
            port = int(ADDRESS_LINE.search(lines[0]).group(2))
            self.assertEqual(port, self.default)
            out, passing = self.start()
            self.assertNotEqual(passing, port)
            self.assertIn("asked http://127.0.0.1:%d 200" % passing, out)
        finally:
            open(release, "w").close()
            first.wait(timeout=START_SECONDS)
            first.stdout.close()
        self.assertEqual(first.returncode, 0)
        self.assertEqual(self.start()[1], port)

    def test_an_unreadable_remembered_port_falls_back_to_the_default(self):
        os.makedirs(self.data)
        for garbage in ["", "abc\n", "99999\n", "0\n", "-5\n", "12 34\n"]:
            with open(os.path.join(self.data, "gallery-port"), "w") as f:
                f.write(garbage)
            self.assertEqual(self.start()[1], self.default, repr(garbage))

    def test_a_server_of_ones_own_starts_nothing(self):
        out, port = self.start("true", "server:http://127.0.0.1:9")
        self.assertIsNone(port)
        self.assertFalse(os.path.exists(self.data))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
