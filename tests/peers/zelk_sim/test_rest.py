"""The REST routes against a running simulator: envelope, login, metadata, strategy contracts, scripting."""
import base64
import datetime
import json
import unittest

from .harness import SimProcess, sha256

USER, PASSWORD = "alice", "pw-alice"


class RestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = SimProcess("--user", f"{USER}:{PASSWORD}:ACC1,ACC2", "--user", "bob:pw-bob", "--seed", "7")

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def setUp(self):
        self.sim.control("/script/clear", {})
        self.token = self.sim.login(USER, PASSWORD)["token"]

    def rejected(self, reply, code):
        self.assertNotEqual(reply["response_code"], 0)
        self.assertEqual(reply["error_code"], code, reply)
        self.assertIsInstance(reply["error_message"], str)
        self.assertIsInstance(reply["action_message"], str)

    def test_announcement_names_ports_and_the_served_certificate(self):
        info = self.sim.info
        self.assertEqual(info["base_url"], f"https://127.0.0.1:{info['port']}")
        self.assertNotEqual(info["port"], info["control_port"])
        before = self.sim.control("/received")["certificate_fetches"]
        self.assertEqual(sha256(self.sim.certificate()), info["tls_sha256"])
        self.assertEqual(self.sim.control("/received")["certificate_fetches"], before + 1)
        self.assertNotIn("demo_user", info)

    def test_login_answers_tokens_and_accounts_and_refuses_a_wrong_password(self):
        result = self.sim.login(USER, PASSWORD)
        self.assertEqual(result["user_details"]["trader_accs"], ["ACC1", "ACC2"])
        self.assertTrue(result["token"] and result["refresh_token"])
        for body in [{"user_id": USER, "password": "wrong"}, {"user_id": "nobody", "password": PASSWORD},
                     {"user_id": USER}, {"user_id": 3, "password": PASSWORD}]:
            status, reply = self.sim.request("POST", "/user/login", body)
            self.assertEqual(status, 200)
            self.rejected(reply, "USER0000")
            self.assertEqual(reply["error_message"], "WEB_USER_LOGIN_FAILED")

    def test_the_login_body_is_recorded_byte_for_byte(self):
        raw = ('{"user_id":"alice","password":"pw-alice","login_version":"1.0.0","ip_address":"127.0.0.1",'
               '"mac_address":"00:00:00:00:00:00","mobile_device_id":"desktop"}').encode()
        since = self.sim.control("/received")["requests"][-1]["seq"]
        self.sim.request("POST", "/user/login", raw=raw)
        login = [r for r in self.sim.control(f"/received?since={since}")["requests"] if r["path"] == "/user/login"]
        self.assertEqual(len(login), 1)
        self.assertEqual(base64.b64decode(login[0]["body_base64"]), raw)
        self.assertEqual(login[0]["body"], raw.decode())
        self.assertNotIn("authorization", [name.lower() for name, _ in login[0]["headers"]])

    def test_a_refresh_token_gives_a_new_token_once(self):
        first = self.sim.login(USER, PASSWORD)
        status, reply = self.sim.request("POST", "/user/refresh_token", {"refresh_token": first["refresh_token"]})
        self.assertEqual(reply["response_code"], 0)
        fresh = reply["result"]
        self.assertNotEqual(fresh["token"], first["token"])
        _, listed = self.sim.request("GET", "/user/metadata/enum_mappings", token=fresh["token"])
        self.assertEqual(listed["response_code"], 0)
        _, again = self.sim.request("POST", "/user/refresh_token", {"refresh_token": first["refresh_token"]})
        self.rejected(again, "USER0001")

    def test_authorised_routes_want_a_live_jwt(self):
        for token, code in [(None, "AUTH0001"), ("not-a-token", "AUTH0002")]:
            _, reply = self.sim.request("GET", "/user/metadata/product_list", token=token)
            self.rejected(reply, code)
        self.sim.control("/tokens/expire", {"user": USER})
        _, reply = self.sim.request("GET", "/user/metadata/product_list", token=self.token)
        self.rejected(reply, "AUTH0002")

    def test_products_span_futures_options_and_spreads(self):
        _, reply = self.sim.request("GET", "/user/metadata/product_list", token=self.token)
        products = reply["result"]
        self.assertEqual(set(products[0]), {"contract_multiplier", "exchange_name", "gtc_enabled", "option_type",
                                            "product_name", "product_type", "tick_size", "underlying_product_name"})
        self.assertEqual({p["product_type"] for p in products}, {1, 2, 3})
        self.assertGreaterEqual(len({p["exchange_name"] for p in products}), 3)
        options = [p for p in products if p["product_type"] == 2]
        self.assertTrue(all(p["option_type"] in (1, 2) for p in options))
        self.assertTrue(all(isinstance(p["product_type"], int) for p in products))

    def test_contracts_by_product_key_with_strikes_and_call_put(self):
        keys = ["KMX\\au", "KMX\\au_o", "KMX\\cu_sp", "NOPE\\x"]
        _, reply = self.sim.request("POST", "/user/metadata/contract_list", {"products": keys}, token=self.token)
        by_product = reply["result"]
        self.assertEqual(sorted(by_product), sorted(keys))
        self.assertEqual(by_product["NOPE\\x"], [])
        future = by_product["KMX\\au"][0]
        self.assertEqual((future["c_p"], future["strike_price"]), (None, None))
        options = by_product["KMX\\au_o"]
        self.assertEqual({o["c_p"] for o in options}, {1, 2})
        self.assertEqual(len({o["expiry_date"] for o in options}), 3)
        self.assertTrue(all(isinstance(o["strike_price"], float) for o in options))
        self.assertEqual(len({o["contract_date"] for o in options}), len(options))
        self.assertIn("-", by_product["KMX\\cu_sp"][0]["contract_date"])

    def test_option_expiries_and_terms_lead_to_their_futures(self):
        _, reply = self.sim.request("POST", "/user/metadata/contract_list", {"products": ["KMX\\au", "KMX\\au_o"]},
                                    token=self.token)
        futures, options = reply["result"]["KMX\\au"], reply["result"]["KMX\\au_o"]
        self.assertTrue(all(f["contract_term"] == f["contract_date"] for f in futures))
        future_dates = {f["contract_date"] for f in futures}
        for option in options:
            expiry = option["expiry_date"]
            self.assertRegex(expiry, r"^\d{8}$")
            self.assertEqual(datetime.datetime.strptime(expiry, "%Y%m%d").day, 15)
            self.assertIn(option["contract_term"], future_dates)
            self.assertTrue(option["contract_date"].startswith(option["contract_term"]))

    def test_rows_by_position_when_set(self):
        self.sim.control("/settings", {"row_form": "positional"})
        try:
            _, products = self.sim.request("GET", "/user/metadata/product_list", token=self.token)
            _, contracts = self.sim.request("POST", "/user/metadata/contract_list", {"products": ["VRE\\br"]},
                                            token=self.token)
        finally:
            self.sim.control("/settings", {"row_form": "object"})
        self.assertTrue(all(isinstance(row, list) and len(row) == 8 for row in products["result"]))
        self.assertTrue(all(len(row) == 6 for row in contracts["result"]["VRE\\br"]))

    def test_enum_mappings_hold_the_seventeen_tables(self):
        _, reply = self.sim.request("GET", "/user/metadata/enum_mappings", token=self.token)
        tables = reply["result"]
        self.assertEqual(len(tables), 17)
        self.assertEqual(tables["order_side"], {"1": "Buy", "2": "SELL"})
        self.assertTrue(all(code.lstrip("-").isdigit() for table in tables.values() for code in table))

    def test_bad_bodies_get_rejections_and_the_server_goes_on(self):
        for raw in [b"", b"{", b"[1,2]", b"\xff\xfe", b"[" * 100_000, json.dumps({"products": "x"}).encode()]:
            status, reply = self.sim.request("POST", "/user/metadata/contract_list", raw=raw, token=self.token)
            self.assertEqual(status, 200)
            self.assertIn(reply["error_code"], ("REQ0001", "REQ0003"))
        status, _ = self.sim.request("POST", "/user/login", raw=b"x" * (2 << 20))
        self.assertEqual(status, 413)
        status, reply = self.sim.request("GET", "/user/nothing")
        self.assertEqual(status, 404)
        self.rejected(reply, "REQ0404")
        self.assertEqual(self.sim.login(USER, PASSWORD)["user_details"]["trader_accs"], ["ACC1", "ACC2"])

    def test_scripted_rejection_delay_status_and_drop(self):
        self.sim.control("/script/rest", {"method": "GET", "path": "/user/metadata/product_list",
                                          "reject": {"error_code": "E17", "error_message": "bad price",
                                                     "action_message": "check", "response_code": 7}})
        _, reply = self.sim.request("GET", "/user/metadata/product_list", token=self.token)
        self.assertEqual((reply["response_code"], reply["error_code"], reply["error_message"]), (7, "E17", "bad price"))
        _, reply = self.sim.request("GET", "/user/metadata/product_list", token=self.token)
        self.assertEqual(reply["response_code"], 0)

        self.sim.control("/script/rest", {"path": "/user/login", "respond": {"status": 500, "body": ""}})
        self.assertEqual(self.sim.request("POST", "/user/login", {})[0], 500)
        self.sim.control("/script/rest", {"path": "/user/login", "respond": {"body": "not json"}})
        self.assertEqual(self.sim.request("POST", "/user/login", {}), (200, b"not json"))
        self.sim.control("/script/rest", {"path": "/tls/certificate", "respond": {"status": 404, "body": ""}})
        self.assertEqual(self.sim.request("GET", "/tls/certificate")[0], 404)
        self.sim.control("/script/rest", {"path": "/user/login", "drop": True})
        with self.assertRaises(OSError):
            self.sim.request("POST", "/user/login", {})


def strategy(name="SP1", date="202612", tick=0.5, legs=2):
    return {"contract_name": name, "contract_date": date, "price_formula": "A-B", "tick_size": tick,
            "min_active_vol": 2, "max_vol": "10",
            "leg_contracts": [{"leg_id": i + 1, "exchange_name": "KMX", "contract_name": "cu",
                               "contract_date": date, "side": 1 + i % 2, "lots_multiplier": 1.0,
                               "support_multiplier": 1, "mode": 0, "safe_depth": 1, "active_region": "",
                               "min_move": 1, "tolerance": 0, "time_al": 0, "stop_al": 0, "hedge_flag": 1}
                              for i in range(legs)]}


class StrategyContractTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = SimProcess("--user", "carol:pw-c", "--user", "dave:pw-d")

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def call(self, token, path, body=None):
        return self.sim.request("POST" if body is not None else "GET", path, body, token=token)[1]

    def listed(self, token):
        return self.call(token, "/user/strategy/contract_list")["result"]

    def test_create_update_delete_per_user(self):
        carol = self.sim.login("carol", "pw-c")["token"]
        dave = self.sim.login("dave", "pw-d")["token"]
        self.assertEqual(self.call(carol, "/user/strategy/contract/create", strategy())["response_code"], 0)
        self.assertEqual(self.call(carol, "/user/strategy/contract/create", strategy())["error_code"], "ST0101")
        self.assertEqual(self.call(carol, "/user/strategy/contract/create", strategy("SP2"))["response_code"], 0)
        self.assertEqual(self.listed(dave), {"StrategyContracts": [], "STGroup": "G-dave"})
        listed = self.listed(carol)
        self.assertEqual([c["contract_name"] for c in listed["StrategyContracts"]], ["SP1", "SP2"])
        self.assertEqual(listed["StrategyContracts"][0], strategy())

        update = {"original_contract_name": "SP1", "original_contract_date": "202612",
                  "modified_strategy_contract": strategy("SP1", "202701", tick=1.0)}
        self.assertEqual(self.call(carol, "/user/strategy/contract/update", update)["response_code"], 0)
        self.assertEqual(self.call(carol, "/user/strategy/contract/update", update)["error_code"], "ST0404")
        self.assertEqual(self.listed(carol)["StrategyContracts"][0]["contract_date"], "202701")

        reply = self.call(carol, "/user/strategy/contract/delete", {"strategy_contracts": ["STRATEGY\\SP1\\202701"]})
        self.assertEqual(reply["result"], {"deleted": ["SP1\\202701"]})
        self.assertEqual(self.call(carol, "/user/strategy/contract/delete", {"strategy_contracts": []})["result"],
                         {"deleted": []})
        self.assertEqual([c["contract_name"] for c in self.listed(carol)["StrategyContracts"]], ["SP2"])

    def test_invalid_contracts_are_refused(self):
        carol = self.sim.login("carol", "pw-c")["token"]
        missing = strategy("BAD")
        del missing["price_formula"]
        wrong_leg = strategy("BAD")
        wrong_leg["leg_contracts"][1]["side"] = "buy"
        for body in [missing, wrong_leg, [], {"contract_name": None}]:
            reply = self.call(carol, "/user/strategy/contract/create", body)
            self.assertEqual(reply["error_code"], "ST0100", reply)
        self.assertEqual(self.call(carol, "/user/strategy/contract/delete", {"strategy_contracts": [1]})["error_code"],
                         "ST0100")

    def test_list_in_other_key_styles_and_shapes(self):
        erin = self.sim.login("dave", "pw-d")["token"]
        self.call(erin, "/user/strategy/contract/create", strategy("ST"))
        try:
            self.sim.control("/settings", {"strategy_key_style": "pascal", "strategy_list_shape": "array"})
            listed = self.listed(erin)
        finally:
            self.sim.control("/settings", {"strategy_key_style": "snake", "strategy_list_shape": "object"})
        self.assertIsInstance(listed, list)
        self.assertIn("ContractName", listed[0])
        self.assertIn("LegID", listed[0]["LegContracts"][0])


if __name__ == "__main__":
    unittest.main()
