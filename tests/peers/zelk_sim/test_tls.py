"""The listener's modes and certificates: pinning by IP, rotation, host-name and plain modes, refusals."""
import os
import socket
import ssl
import tempfile
import unittest
import urllib.error

from cryptography import x509

from .harness import SimProcess, sha256


def san_of(der: bytes) -> x509.SubjectAlternativeName:
    return x509.load_der_x509_certificate(der).extensions.get_extension_for_class(x509.SubjectAlternativeName).value


def presented_certificate(sim: SimProcess) -> bytes:
    """The certificate of the TLS handshake itself, taken without verifying it."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    with socket.create_connection(("127.0.0.1", sim.info["port"]), timeout=10) as raw:
        with context.wrap_socket(raw) as tls:
            return tls.getpeercert(binary_form=True)


class TlsModeTest(unittest.TestCase):
    def setUp(self):
        self.sim = SimProcess("--user", "u:p")
        self.addCleanup(self.sim.stop)

    def test_the_certificate_names_the_ip_and_is_the_one_in_the_handshake(self):
        der = self.sim.certificate()
        self.assertEqual(der, presented_certificate(self.sim))
        self.assertEqual([str(ip) for ip in san_of(der).get_values_for_type(x509.IPAddress)], ["127.0.0.1"])
        self.assertEqual(self.sim.login("u", "p")["user_details"]["trader_accs"], ["U01", "U02"])

    def test_rotation_fails_the_old_pin_and_serves_the_new_certificate(self):
        old = self.sim.certificate()
        rotated = self.sim.control("/certificate/rotate", {})
        self.assertNotEqual(rotated["tls_sha256"], sha256(old))
        self.assertEqual(rotated["tls_sha256"], rotated["endpoint_sha256"])
        with self.assertRaises(urllib.error.URLError) as failure:
            self.sim.request("POST", "/user/login", {"user_id": "u", "password": "p"})
        self.assertIsInstance(failure.exception.reason, ssl.SSLCertVerificationError)
        new = self.sim.certificate()
        self.assertEqual(sha256(new), rotated["endpoint_sha256"])
        self.sim.pinned = SimProcess._pinned_context(new)
        self.assertEqual(self.sim.login("u", "p")["user_details"]["trader_accs"], ["U01", "U02"])
        self.assertEqual(self.sim.control("/received")["certificate_fetches"], 3)

    def test_rotation_of_one_side_only_and_into_host_names(self):
        self.sim.control("/certificate/rotate", {"serve": "tls"})
        self.assertNotEqual(self.sim.certificate(), presented_certificate(self.sim))
        self.sim.control("/certificate/rotate", {"names": "dns"})
        self.assertEqual(san_of(self.sim.certificate()).get_values_for_type(x509.IPAddress), [])

    def test_refused_and_dropped_connections_until_listening_again(self):
        self.sim.control("/listening", {"accepting": False})
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.sim.info["port"]), timeout=10)
        self.sim.control("/listening", {"accepting": True, "slam": True})
        with self.assertRaises(OSError):
            presented_certificate(self.sim)
        self.assertEqual(self.sim.control("/listening", {"accepting": True})["port"], self.sim.info["port"])
        self.assertEqual(self.sim.login("u", "p")["user_details"]["trader_accs"], ["U01", "U02"])

    def test_bad_control_requests_change_nothing(self):
        for path, body in [("/settings", {"tick_rate": -1}), ("/settings", {"nope": 1}),
                           ("/certificate/rotate", {"serve": "x"}), ("/script/rest", {"times": -1})]:
            with self.assertRaises(urllib.error.HTTPError) as failure:
                self.sim.control(path, body)
            self.assertEqual(failure.exception.code, 400)
        self.assertEqual(self.sim.control("/settings")["tick_rate"], 2.0)


class OtherModesTest(unittest.TestCase):
    def test_host_name_mode_fails_a_client_that_pins_by_ip(self):
        sim = SimProcess("--mode", "hostname", "--user", "u:p")
        self.addCleanup(sim.stop)
        der = sim.certificate()
        self.assertEqual(san_of(der).get_values_for_type(x509.IPAddress), [])
        self.assertIn("localhost", san_of(der).get_values_for_type(x509.DNSName))
        with self.assertRaises(urllib.error.URLError) as failure:
            sim.login("u", "p")
        self.assertIsInstance(failure.exception.reason, ssl.SSLCertVerificationError)

    def test_plain_mode_speaks_http_and_serves_no_certificate(self):
        sim = SimProcess("--mode", "plain")
        self.addCleanup(sim.stop)
        self.assertTrue(sim.base_url.startswith("http://127.0.0.1:"))
        demo = sim.info["demo_user"]
        self.assertEqual(demo["username"], "demo")
        self.assertGreaterEqual(len(demo["password"]), 12)
        self.assertEqual(sim.login(demo["username"], demo["password"])["user_details"]["trader_accs"],
                         demo["trader_accounts"])
        self.assertEqual(sim.request("GET", "/tls/certificate")[0], 404)

    def test_a_ca_issued_certificate_is_served_as_the_leaf(self):
        sim = SimProcess("--issuer", "ca", "--user", "u:p")
        self.addCleanup(sim.stop)
        leaf = x509.load_der_x509_certificate(sim.certificate())
        self.assertNotEqual(leaf.issuer, leaf.subject)


if __name__ == "__main__":
    unittest.main()


class KeptAcrossRestartsTest(unittest.TestCase):
    """A demo back-end restarted on the same folder is the same server to a client that pinned it."""

    def test_the_certificate_port_and_demo_account_survive_a_restart(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        first = SimProcess("--keep-in", folder.name)
        seen = (first.certificate(), first.info["port"], first.info["demo_user"])
        first.stop()
        second = SimProcess("--keep-in", folder.name)
        self.addCleanup(second.stop)
        self.assertEqual((second.certificate(), second.info["port"], second.info["demo_user"]), seen)
        self.assertEqual(presented_certificate(second), seen[0])
        user = seen[2]
        self.assertEqual(second.login(user["username"], user["password"])["user_details"]["trader_accs"],
                         user["trader_accounts"])
        for name in ("key.pem", "demo-user.json"):
            self.assertEqual(os.stat(os.path.join(folder.name, name)).st_mode & 0o077, 0, name)

    def test_an_unreadable_kept_certificate_is_replaced(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with open(os.path.join(folder.name, "certificate.pem"), "w") as broken:
            broken.write("not a certificate")
        sim = SimProcess("--keep-in", folder.name)
        self.addCleanup(sim.stop)
        self.assertEqual(san_of(sim.certificate()).get_values_for_type(x509.IPAddress)[0].compressed, "127.0.0.1")
