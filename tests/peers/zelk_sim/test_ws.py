"""WebSocket sessions against a running simulator: authentication, prices and depth, orders to positions."""
import asyncio
import unittest
import urllib.error

from .catalogue import code_of
from .harness import SimProcess, WsSession

CU = "KMX\\cu\\"
WORKING, FILLED, CANCELLED, REJECTED = (code_of("order_status", s) for s in
                                        ("Working", "Filled", "Cancelled", "Rejected"))


def of_type(kind):
    return lambda frame: isinstance(frame, dict) and frame.get("type") == kind


def order_update(client_order_id):
    return lambda frame: of_type("pbOrderInfo")(frame) and frame["result"]["client_order_id"] == client_order_id


class WsTest(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = SimProcess("--user", "trader:pw:T1,T2", "--tick-rate", "20", "--seed", "3")
        cls.front, cls.second = cls.sim.request("POST", "/user/metadata/contract_list", {"products": ["KMX\\cu"]},
                                                token=cls.sim.login("trader", "pw")["token"])[1]["result"]["KMX\\cu"][:2]

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def setUp(self):
        self.sim.control("/script/clear", {})
        self.token = self.sim.login("trader", "pw")["token"]
        self.contract_id = CU + self.front["contract_date"]

    async def session(self):
        session = await WsSession(self.sim).__aenter__()
        self.addAsyncCleanup(session.__aexit__)
        return session

    async def signed_in(self):
        session = await self.session()
        self.assertEqual(await session.authenticate(self.token), {"type": "auth", "response_code": 0,
                                                                  "message": "authenticated"})
        return session

    async def test_authentication_comes_first_and_a_bad_token_is_refused(self):
        session = await self.session()
        await session.send("ping")
        refusal = await session.next()
        self.assertEqual((refusal["type"], refusal["error_code"]), ("error", "SOCKET0003"))
        self.assertIsNone(await session.next())

        session = await self.session()
        reply = await session.authenticate("stale")
        self.assertEqual((reply["response_code"], reply["error_code"]), (1, "SOCKET0009"))
        self.assertIsNone(await session.next())

    async def test_ping_is_answered_and_frames_are_recorded_as_sent(self):
        session = await self.signed_in()
        await session.send("ping")
        self.assertEqual(await session.next(of_type("pong")), {"type": "pong", "response_code": 0})
        texts = [f["text"] for f in self.sim.control("/received")["frames"] if "text" in f]
        self.assertIn('{"data":null,"event":"ping","request_guid":"guid-1"}', texts)

    async def test_garbage_frames_get_error_answers_and_the_session_goes_on(self):
        session = await self.signed_in()
        for text in ["hello", "[1]", '{"event":7}', '{"event":"user:nothing"}', "[" * 50_000]:
            await session.ws.send_str(text)
            error = await session.next()
            self.assertEqual(error["type"], "error", text[:20])
            self.assertIn(error["error_code"], ("REQ0001", "REQ0002"))
        await session.ws.send_bytes(b"\x00\x01")
        self.assertEqual((await session.next())["error_code"], "REQ0001")
        await session.send("user:md_price:subscribe", {"contract_id": "not a list"})
        self.assertEqual((await session.next())["error_code"], "REQ0003")
        await session.send("ping")
        self.assertEqual((await session.next())["type"], "pong")

    async def test_prices_move_and_depth_increments_chain_from_a_full_picture(self):
        session = await self.signed_in()
        await session.send("user:md_price:subscribe", {"contract_id": [self.contract_id]})
        await session.send("user:md_price:subscribe:dom", {"contract_id": [self.contract_id]})
        first = await session.next(of_type("MarketDataPrice"))
        price = first["result"]
        self.assertEqual(price["contract_id"], self.contract_id)
        self.assertIsInstance(price["last"]["p"], str)
        self.assertLess(float(price["bid"]["p"]), float(price["offer"]["p"]))
        self.assertTrue(all(isinstance(price[k], float) for k in ("o", "h", "l", "prev_sett")))

        picture = (await session.next(of_type("MarketDataDOMPrice")))["result"]
        self.assertEqual(picture["last_incremental_price_id"], 0)
        self.assertEqual(len(picture["bid_dom"]), 10)
        bids = {level["p"]: level["v"] for level in picture["bid_dom"]}
        last_id = picture["incremental_price_id"]
        for _ in range(5):
            increment = (await session.next(of_type("MarketDataDOMPrice")))["result"]
            self.assertEqual(increment["last_incremental_price_id"], last_id)
            last_id = increment["incremental_price_id"]
            for level in increment["bid_dom"]:
                bids[level["p"]] = level["v"]
            self.assertTrue(all(isinstance(level["p"], float) for level in increment["offer_dom"]))
        bids = {p: v for p, v in bids.items() if v}
        self.assertEqual(len(bids), 10)

        await session.send("user:md_price:subscribe", {"contract_id": ["KMX\\cu\\190001"]})
        self.assertEqual((await session.next(of_type("error")))["error_code"], "MDS0001")

    async def test_a_market_order_fills_and_moves_the_position(self):
        session = await self.signed_in()
        for event in ["user:trade_order:subscribe", "user:trade_fill:subscribe"]:
            await session.send(event)
        await session.send("user:trader_account_positions:subscribe", {"select_all": True, "trader_accounts": []})
        packets = [(await session.next(of_type("pbTraderAccountPositionPacket")))["result"] for _ in range(2)]
        self.assertEqual([p["TraderAccount"] for p in packets], ["T1", "T2"])

        await session.send("user:trade_order:outright:add", {
            "trader_account": "T1", "exchange_name": "KMX", "contract_name": "cu",
            "contract_date": self.front["contract_date"], "order_type": 1, "order_side": 1, "lots": 3,
            "open_close": 0, "hedge_flag": 1, "client_order_id": "trader|1", "is_fixed_price": False,
            "remarks": None, "order_reference": None, "c_book": None, "c_strategy": None})
        working = (await session.next(order_update("trader|1")))["result"]
        self.assertEqual((working["order_status"], working["client_order_id"], working["lots"]), (WORKING, "trader|1", 3))
        self.assertEqual(len(working), 42)
        fills = []
        while sum(f["lots"] for f in fills) < 3:
            frame = await session.next(lambda f: of_type("pbFillInfo")(f) or of_type("pbOrderInfo")(f))
            if frame["type"] == "pbFillInfo":
                fills.append(frame["result"])
            else:
                self.assertIn(frame["result"]["order_status"], (FILLED, code_of("order_status", "PartFilled")))
        self.assertEqual(frame["result"]["client_order_id"], "trader|1")
        self.assertTrue(all(isinstance(f["price"], str) and f["side"] == 1 for f in fills))
        self.assertEqual(len(fills[0]), 31)
        packet = (await session.next(of_type("pbTraderAccountPositionPacket")))["result"]
        row = next(r for r in packet["TraderAccountPositions"] if r["contract_date"] == self.front["contract_date"])
        self.assertEqual(row["buys"], 3)
        self.assertEqual(len(row), 24)

    async def test_a_resting_limit_order_is_cancelled(self):
        session = await self.signed_in()
        await session.send("user:md_price:subscribe", {"contract_id": [self.contract_id]})
        bid = float((await session.next(of_type("MarketDataPrice")))["result"]["bid"]["p"])
        await session.send("user:trade_order:subscribe")
        order = {"trader_account": "T2", "exchange_name": "KMX", "contract_name": "cu",
                 "contract_date": self.front["contract_date"], "order_type": 2, "order_side": 1, "lots": 1,
                 "open_close": 0, "hedge_flag": 1, "client_order_id": "trader|rest", "is_fixed_price": True,
                 "price1": round(bid * 0.95 / 10) * 10.0, "price2": None}
        await session.send("user:trade_order:outright:add", order)
        self.assertEqual((await session.next(order_update("trader|rest")))["result"]["order_status"], WORKING)
        await session.send("user:trade_order:outright:cancel", {"client_order_id": "trader|rest"})
        cancelled = (await session.next(order_update("trader|rest")))["result"]
        self.assertEqual((cancelled["order_status"], cancelled["amount_filled"]), (CANCELLED, 0))
        await session.send("user:trade_order:outright:cancel", {"client_order_id": "trader|rest"})
        self.assertEqual((await session.next(of_type("error")))["error_code"], "ORD0003")

        await session.send("user:trade_order:outright:add", {**order, "client_order_id": "trader|bad",
                                                             "price1": 10.5})
        rejected = (await session.next(order_update("trader|bad")))["result"]
        self.assertEqual((rejected["order_status"], rejected["non_exec_reason"], rejected["price_1"]),
                         (REJECTED, "price is not a multiple of the tick size", "10.5"))

    async def test_a_twap_order_fills_in_slices(self):
        session = await self.signed_in()
        await session.send("user:trade_order:subscribe")
        await session.send("user:trade_fill:subscribe")
        await session.send("user:trade_order:twap:add", {
            "trader_account": "T1", "exchange_name": "KMX", "contract_name": "cu",
            "contract_date": self.front["contract_date"], "order_side": 2, "total_lots": 2, "open_close": 1,
            "hedge_flag": 1, "client_order_id": "trader|twap", "is_fixed_price": False, "remarks": None,
            "order_reference": "trader|twap", "c_book": None, "c_strategy": None, "twap_total_time_seconds": 0.4,
            "twap_slice_time_seconds": 0.2})
        fills, statuses = [], []
        while len(fills) < 2:
            frame = await session.next(lambda f: of_type("pbFillInfo")(f) or order_update("trader|twap")(f))
            (fills if frame["type"] == "pbFillInfo" else statuses).append(frame["result"])
        self.assertEqual([(f["lots"], f["side"], f["open_close"]) for f in fills], [(1, 2, 1), (1, 2, 1)])
        self.assertLess(fills[0]["filled_time"], fills[1]["filled_time"])
        self.assertEqual([(s["order_status"], s["amount_filled"]) for s in statuses],
                         [(WORKING, 0), (code_of("order_status", "PartFilled"), 1), (FILLED, 2)])

    async def test_scripted_replies_drops_and_expired_tokens(self):
        self.sim.control("/script/ws", {"event": "session:authenticate", "reply": [
            {"type": "auth", "response_code": 1, "error_code": "SOCKET0009", "error_message": "expired"}]})
        session = await self.session()
        self.assertEqual((await session.authenticate(self.token))["error_code"], "SOCKET0009")
        self.assertEqual((await session.authenticate(self.token))["response_code"], 0)

        self.sim.control("/script/ws", {"event": "ping", "drop": True, "times": 2})
        for _ in range(3):
            await session.send("ping")
        self.assertEqual(await session.next(of_type("pong")), {"type": "pong", "response_code": 0})
        self.assertTrue(session.frames.empty())

        self.sim.control("/ws/send", {"frames": ["garbage", {"type": "error", "response_code": 7}],
                                      "interval_ms": 200})
        self.assertEqual(await session.next(), "garbage")
        with self.assertRaises(TimeoutError):
            await session.next(timeout=0.05)
        self.assertEqual(await session.next(), {"type": "error", "response_code": 7})

        # A held frame waits however long the test takes, and goes on once released.
        self.sim.control("/script/ws", {"event": "ping", "hold": True})
        await session.send("ping")
        with self.assertRaises(TimeoutError):
            await session.next(of_type("pong"), timeout=0.3)
        self.sim.control("/script/release", {})
        self.assertEqual(await session.next(of_type("pong")), {"type": "pong", "response_code": 0})

        self.sim.control("/tokens/expire", {"user": "trader"})
        expired = await session.next(of_type("error"))
        self.assertEqual(expired["error_code"], "SOCKET0009")

    async def test_the_control_port_closes_and_stalls_sessions(self):
        session = await self.signed_in()
        self.assertEqual(self.sim.control("/ws/close", {"user": "trader"})["connections"], 1)
        self.assertIsNone(await session.next())

        session = await self.signed_in()
        self.sim.control("/ws/close", {"user": "trader", "stall": True})
        await session.send("ping")
        with self.assertRaises(TimeoutError):
            await session.next(timeout=0.5)
        self.assertFalse(session.ws.closed)

    async def test_a_price_stream_moves_each_contract_a_tick_a_frame_and_knows_the_last_sent(self):
        def refused(spec):
            with self.assertRaises(urllib.error.HTTPError) as raised:
                self.sim.control("/stream/prices", spec)
            return raised.exception.code, raised.exception.read().decode()

        self.assertEqual(refused({"rate": 100, "seconds": 1}),
                         (400, "a price stream needs exactly one session with price subscriptions, not 0"))
        self.sim.control("/settings", {"tick_rate": 0})
        self.addCleanup(self.sim.control, "/settings", {"tick_rate": 20})
        session = await self.signed_in()
        contracts = sorted([self.contract_id, CU + self.second["contract_date"]])
        await session.send("user:md_price:subscribe", {"contract_id": contracts})
        for _ in contracts:
            await session.next(of_type("MarketDataPrice"))
        self.assertEqual(refused({"rate": 0, "seconds": 1})[0], 400)

        started = self.sim.control("/stream/prices", {"rate": 2000, "seconds": 0.1})
        self.assertEqual((started["frames"], started["contracts"], started["playing"]), (200, 2, True))
        self.assertEqual(refused({"rate": 100, "seconds": 1}), (400, "a price stream is playing already"))
        for _ in range(100):
            status = self.sim.control("/stream/prices")
            if not status["playing"]:
                break
            await asyncio.sleep(0.05)
        self.assertEqual(status["sent"], 200)
        self.assertGreater(status["achieved_rate"], 0)
        # A tick the simulator had under way when its rate went to 0 may still arrive before the
        # stream: the stream is the last 200 price frames.
        received = []
        while True:
            try:
                received.append((await session.next(of_type("MarketDataPrice"), timeout=0.5))["result"])
            except asyncio.TimeoutError:
                break
        self.assertGreaterEqual(len(received), 200)
        streamed = received[-200:]
        self.assertEqual([record["contract_id"] for record in streamed], contracts * 100)
        for contract_id in contracts:
            prices = [float(r["last"]["p"]) for r in streamed if r["contract_id"] == contract_id]
            self.assertEqual({round(b - a, 6) for a, b in zip(prices, prices[1:])}, {10.0})  # cu's tick
        self.assertEqual(status["last"], {r["contract_id"]: r["last"]["p"] for r in streamed[-2:]})


if __name__ == "__main__":
    unittest.main()


def spread(near, far):
    return {"contract_name": "CAL", "contract_date": near, "price_formula": "A-B", "tick_size": 10,
            "min_active_vol": 1, "max_vol": "5",
            "leg_contracts": [{"leg_id": leg_id, "exchange_name": "KMX", "contract_name": "cu", "contract_date": date,
                               "side": side, "lots_multiplier": 1.0, "support_multiplier": 1, "mode": 0,
                               "safe_depth": 1, "active_region": "", "min_move": 1, "tolerance": 0, "time_al": 0,
                               "stop_al": 0, "hedge_flag": 1}
                              for leg_id, date, side in [(1, near, 1), (2, far, 2)]]}


class StrategyOrderTest(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = SimProcess("--user", "st:pw:S1", "--tick-rate", "20")
        cls.token = cls.sim.login("st", "pw")["token"]
        contracts = cls.sim.request("POST", "/user/metadata/contract_list", {"products": ["KMX\\cu"]},
                                    token=cls.token)[1]["result"]["KMX\\cu"]
        cls.near, cls.far = contracts[0]["contract_date"], contracts[1]["contract_date"]
        created = cls.sim.request("POST", "/user/strategy/contract/create", spread(cls.near, cls.far), token=cls.token)
        assert created[1]["response_code"] == 0, created

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def order(self, client_order_id, order_type, **extra):
        return {"c_book": None, "c_strategy": None, "client_order_id": client_order_id, "contract_date": self.near,
                "contract_name": "CAL", "hedge_flag": [1, 1], "is_fixed_price": False, "is_paused_on_order": None,
                "lots": 2, "lots_multiplier": [1.0, 1.0], "max_vol": None, "min_active_vol": None,
                "open_close": [0, 0], "order_side": 1, "order_type": order_type, "remarks": None,
                "scheduled_time_utc": "", "trader_accounts": ["S1"], **extra}

    async def test_a_market_strategy_order_fills_each_leg(self):
        async with WsSession(self.sim) as session:
            await session.authenticate(self.token)
            await session.send("user:trade_order:subscribe")
            await session.send("user:trade_fill:subscribe")
            await session.send("user:trade_order:strategy:add", self.order("st|1", 1))
            reply = await session.next(of_type("pbRspAddCentralSTOrder"))
            self.assertEqual(reply["response_code"], 0)
            updates = [await session.next(of_type("pbStrategyOrderInfo")) for _ in range(2)]
            self.assertEqual([u["result"]["order_status"] for u in updates], [WORKING, FILLED])
            self.assertEqual(len(updates[1]["result"]), 39)
            self.assertEqual(updates[1]["result"]["open_close"], [0, 0])
            legs = [(await session.next(of_type("pbFillInfo")))["result"] for _ in range(2)]
            self.assertEqual([(f["contract_date"], f["side"], f["lots"]) for f in legs],
                             [(self.near, 1, 2), (self.far, 2, 2)])

    async def test_control_and_amend_of_a_resting_strategy_order(self):
        async with WsSession(self.sim) as session:
            await session.authenticate(self.token)
            await session.send("user:trade_order:subscribe")
            await session.send("user:trade_order:strategy:add", self.order("st|2", 2, price1=-100000.0))
            order_id = (await session.next(of_type("pbRspAddCentralSTOrder")))["result"]["order_id"]
            mine = lambda f: of_type("pbStrategyOrderInfo")(f) and f["result"]["order_id"] == order_id
            self.assertEqual((await session.next(mine))["result"]["order_status"], WORKING)
            for action, status in [(1, "Paused"), (2, "Working")]:
                await session.send("user:trade_order:strategy:control", {"action": action, "order_id": order_id})
                self.assertEqual((await session.next(mine))["result"]["order_status"], code_of("order_status", status))
            await session.send("user:trade_order:strategy:amend", {"order_id": order_id, "lots": 5, "price1": None,
                                                                  "price2": None, "remarks": "wider", "c_book": None,
                                                                  "c_strategy": None})
            amended = (await session.next(mine))["result"]
            self.assertEqual((amended["lots"], amended["remarks"]), (5, "wider"))
            await session.send("user:trade_order:strategy:control", {"action": 0, "order_id": order_id})
            self.assertEqual((await session.next(mine))["result"]["order_status"], CANCELLED)

    async def test_an_unknown_strategy_contract_is_refused_in_the_add_reply(self):
        async with WsSession(self.sim) as session:
            await session.authenticate(self.token)
            await session.send("user:trade_order:strategy:add", {**self.order("st|3", 1), "contract_name": "NONE"})
            reply = await session.next(of_type("pbRspAddCentralSTOrder"))
            self.assertEqual((reply["response_code"], reply["error_code"]), (1, "ST0404"))


class PositionalRecordsTest(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        self.sim = SimProcess("--user", "p:pw:P1", "--tick-rate", "20")
        self.addCleanup(self.sim.stop)
        self.sim.control("/settings", {"row_form": "positional", "price_form": "number"})
        self.token = self.sim.login("p", "pw")["token"]
        rows = self.sim.request("POST", "/user/metadata/contract_list", {"products": ["VRE\\ng"]}, token=self.token)
        self.contract_id = "VRE\\ng\\" + rows[1]["result"]["VRE\\ng"][0][0]

    async def test_pushed_records_by_position(self):
        async with WsSession(self.sim) as session:
            await session.authenticate(self.token)
            await session.send("user:md_price:subscribe", {"contract_id": [self.contract_id]})
            price = (await session.next(of_type("MarketDataPrice")))["result"]
            self.assertEqual(len(price), 17)
            self.assertEqual(price[0], self.contract_id)
            self.assertIsInstance(price[2]["p"], float)
            await session.send("user:trader_account_positions:subscribe", {"select_all": True, "trader_accounts": []})
            self.assertEqual((await session.next(of_type("pbTraderAccountPositionPacket")))["result"], ["P1", []])
