"""The release host as its clients meet it, and its signatures as Debian's minisign reads them."""
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from .signing import SigningKey

MINISIGN = shutil.which("minisign")


class Signatures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.artefact = os.path.join(self.folder.name, "App_1.4.2_x64_en-US.msi")
        with open(self.artefact, "wb") as out:
            out.write(os.urandom(4096))
        self.key = SigningKey.generate()

    def tearDown(self):
        self.folder.cleanup()

    def verify(self, signature_text, public_line):
        signature = self.artefact + ".minisig"
        with open(signature, "w") as out:
            out.write(signature_text)
        return subprocess.run([MINISIGN, "-V", "-H", "-P", public_line, "-m", self.artefact, "-x", signature],
                              capture_output=True, text=True)

    @unittest.skipUnless(MINISIGN, "Debian's minisign is not installed")
    def test_minisign_accepts_the_signature_and_its_trusted_comment(self):
        checked = self.verify(self.key.sign(open(self.artefact, "rb").read(), "App_1.4.2_x64_en-US.msi"),
                              self.key.public_line)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("file:App_1.4.2_x64_en-US.msi", checked.stdout)

    @unittest.skipUnless(MINISIGN, "Debian's minisign is not installed")
    def test_minisign_refuses_another_key_and_a_changed_comment(self):
        text = self.key.sign(open(self.artefact, "rb").read(), "App_1.4.2_x64_en-US.msi")
        self.assertNotEqual(self.verify(text, SigningKey.generate().public_line).returncode, 0)
        lines = text.splitlines(keepends=True)
        lines[2] = lines[2].replace("hashed", "hashed!")
        self.assertNotEqual(self.verify("".join(lines), self.key.public_line).returncode, 0)


class Host(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.root.name, "kelvo/zelk"))
        with open(os.path.join(cls.root.name, "kelvo/zelk/releases.json"), "w") as out:
            out.write('{"releases":[]}')
        with open(os.path.join(cls.root.name, "kelvo/zelk/releases.json.route"), "w") as out:
            out.write("type text/plain; charset=ISO-8859-1\n")
        cls.server = subprocess.Popen([sys.executable, "-m", "release_server", "--root", cls.root.name],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                      cwd=os.path.dirname(os.path.dirname(__file__)))
        cls.announced = json.loads(cls.server.stdout.readline())
        cls.context = ssl.create_default_context(cafile=cls.announced["ca_file"])

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.wait(timeout=30)
        cls.server.stdout.close()
        cls.root.cleanup()

    def get(self, path):
        url = f"https://localhost:{self.announced['port']}{path}"
        try:
            with urllib.request.urlopen(url, context=self.context, timeout=10) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def test_a_route_file_sets_the_content_type(self):
        status, headers, body = self.get("/kelvo/zelk/releases.json")
        self.assertEqual((status, body), (200, b'{"releases":[]}'))
        self.assertEqual(headers["Content-Type"], "text/plain; charset=ISO-8859-1")

    def test_a_missing_file_is_a_404_saying_enoent(self):
        self.assertEqual(self.get("/kelvo/vj/releases.json")[::2], (404, b"ENOENT: no such file"))

    def test_nothing_outside_the_root_is_served(self):
        self.assertEqual(self.get("/%2e%2e/%2e%2e/etc/passwd")[0], 404)


if __name__ == "__main__":
    unittest.main()
