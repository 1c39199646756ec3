"""The WebSocket side: sessions at /ws, their subscriptions, and the hub that pushes market and trade
records to them."""
import asyncio
import itertools
import json
import logging

from aiohttp import WSMsgType, web

from . import records
from .envelope import Rejected, dumps
from .market import Book

log = logging.getLogger("zelk_sim.ws")

MAX_FRAME = 1 << 20
QUEUE_LIMIT = 10_000
MAX_CONNECTIONS = 256
MAX_SUBSCRIPTIONS = 5_000


class Connection:
    """One WebSocket session: who signed it in, what it subscribed, and its bounded send queue."""

    _ids = itertools.count(1)

    def __init__(self, ws: web.WebSocketResponse, request: web.Request):
        self.id = next(self._ids)
        self.ws = ws
        self.request = request
        self.user = None
        self.greeted = False
        self.stalled = False
        self.deaf = False
        self.prices: set[str] = set()
        self.depth: set[str] = set()
        self.depth_stale: set[str] = set()
        self.orders = self.fills = False
        self.position_accounts: set[str] = set()
        self.queue: asyncio.Queue = asyncio.Queue(QUEUE_LIMIT)
        self.sender = asyncio.ensure_future(self._send_loop())

    async def _send_loop(self) -> None:
        while True:
            text = await self.queue.get()
            try:
                await self.ws.send_str(text)
            except (ConnectionError, RuntimeError):
                return
            finally:
                self.queue.task_done()

    def push(self, text: str) -> bool:
        """Queues one frame; a full queue drops it and answers False. A stalled session takes nothing more."""
        if self.stalled:
            return True
        try:
            self.queue.put_nowait(text)
            return True
        except asyncio.QueueFull:
            return False

    def push_trade(self, text: str) -> None:
        """Order, fill and position frames are never dropped: a session too slow to take them is closed."""
        if not self.push(text):
            log.warning("closing WebSocket %d: it does not read its frames", self.id)
            asyncio.ensure_future(self.ws.close(code=1008, message=b"too slow"))

    def stall(self) -> None:
        """Starts a text frame that never ends: its header promises 256 bytes, three follow, then silence."""
        self.stalled = True
        self.sender.cancel()
        if self.request.transport is not None:
            self.request.transport.write(b"\x81\x7e\x01\x00" + b'{"t')

    def deafen(self) -> None:
        """Stops reading the connection (its frames pile up in the sockets) and sends nothing more."""
        self.stalled = self.deaf = True
        self.sender.cancel()
        if self.request.transport is not None:
            self.request.transport.pause_reading()

    def abort(self) -> None:
        """Drops the connection without a close frame."""
        if self.request.transport is not None:
            self.request.transport.abort()

    async def close_after_sending(self, code: int, message: bytes) -> None:
        try:
            await asyncio.wait_for(self.queue.join(), 5)
        except asyncio.TimeoutError:
            pass
        await self.ws.close(code=code, message=message)

    def stop(self) -> None:
        self.sender.cancel()


class Hub:
    """Every live session; the trading engine's sink and the market's ticker."""

    def __init__(self, sim):
        self.sim = sim
        self.connections: dict[int, Connection] = {}
        self.deaf = False  # once deaf, every session is, the later ones too

    # ----- the trading engine's sink -----

    def order(self, user: str, message_type: str, record: dict) -> None:
        text = self.record_text(message_type, record)
        for conn in self._of(user):
            if conn.orders:
                conn.push_trade(text)

    def fill(self, user: str, record: dict) -> None:
        text = self.record_text("pbFillInfo", record)
        for conn in self._of(user):
            if conn.fills:
                conn.push_trade(text)

    def positions(self, user: str, account: str) -> None:
        text = self.positions_text(account)
        for conn in self._of(user):
            if account in conn.position_accounts:
                conn.push_trade(text)

    def book_changed(self, book: Book, bid_changes: dict, offer_changes: dict) -> None:
        self._publish(book, book.next_depth(bid_changes, offer_changes))

    # ----- market data -----

    async def run_ticker(self) -> None:
        """Moves every subscribed contract tick_rate times a second, catching up in bounded batches."""
        loop = asyncio.get_running_loop()
        owed, last = 0.0, loop.time()
        while True:
            rate = self.sim.settings.tick_rate
            await asyncio.sleep(min(1.0 / rate, 0.05) if rate > 0 else 0.1)
            now = loop.time()
            owed = min(owed + (now - last) * rate, 1000.0)
            last = now
            while owed >= 1:
                owed -= 1
                try:
                    self.step()
                except Exception:  # a fault of the simulator must not stop the market
                    log.exception("market step failed")

    def step(self) -> None:
        if self.sim.price_stream.playing:
            return  # the stream's prices are the only ones while it plays
        contract_ids = set()
        for conn in self.connections.values():
            contract_ids |= conn.prices | conn.depth
        if not contract_ids:
            return
        for book, bid_changes, offer_changes in self.sim.market.step(sorted(contract_ids)):
            self._publish(book, book.next_depth(bid_changes, offer_changes))
        self.sim.trading.market_moved(contract_ids)

    def _publish(self, book: Book, depth_increment: dict) -> None:
        contract_id = book.contract.contract_id
        price_text = increment_text = None
        for conn in self.connections.values():
            if contract_id in conn.prices:
                price_text = price_text or self.price_text(book)
                conn.push(price_text)
            if contract_id in conn.depth:
                if contract_id in conn.depth_stale:
                    conn.depth_stale.discard(contract_id)
                    text = self.record_text("MarketDataDOMPrice", book.full_depth())
                else:
                    increment_text = increment_text or self.record_text("MarketDataDOMPrice", depth_increment)
                    text = increment_text
                if not conn.push(text):
                    conn.depth_stale.add(contract_id)  # a lost increment: the next one is a new picture

    def record_text(self, message_type: str, record: dict) -> str:
        return dumps(records.pushed(message_type, record, self._form()))

    def price_text(self, book: Book) -> str:
        return self.record_text("MarketDataPrice", book.price_record(self.sim.settings.price_form))

    def positions_text(self, account: str) -> str:
        packet = records.positions_packet(account, self.sim.trading.position_rows(account), self._form())
        return dumps({"type": "pbTraderAccountPositionPacket", "response_code": 0, "result": packet})

    def _form(self) -> str:
        return "positional" if self.sim.settings.row_form == "positional" else "object"

    def _of(self, user: str):
        return [c for c in self.connections.values() if c.user is not None and c.user.name == user]

    # ----- control -----

    def expire_sessions(self, names: list[str]) -> None:
        frame = dumps(records.error_frame("SOCKET0009", "token expired", "refresh the token"))
        for conn in self.connections.values():
            if conn.user is not None and conn.user.name in names:
                conn.push(frame)

    def _targets(self, user: str | None) -> list[Connection]:
        return [c for c in self.connections.values() if user is None or (c.user and c.user.name == user)]

    def send(self, frames: list, user: str | None, delay_ms: float = 0, interval_ms: float = 0) -> int:
        """Sends frames (texts as they are, other values as JSON) to the sessions of a user or of all, now or
        as a timed script in the background; answers how many sessions there are now."""
        texts = [frame if isinstance(frame, str) else dumps(frame) for frame in frames]
        asyncio.ensure_future(self._play(texts, user, delay_ms / 1000, interval_ms / 1000))
        return len(self._targets(user))

    async def _play(self, texts: list[str], user: str | None, delay: float, interval: float) -> None:
        await asyncio.sleep(delay)
        for index, text in enumerate(texts):
            if index and interval:
                await asyncio.sleep(interval)
            for conn in self._targets(user):
                conn.push(text)

    async def close(self, user: str | None, code: int, abort: bool, stall: bool, deaf: bool = False) -> int:
        targets = self._targets(user)
        self.deaf = self.deaf or deaf
        for conn in targets:
            if deaf:
                conn.deafen()
            elif stall:
                conn.stall()
            elif abort:
                conn.abort()
            else:
                await conn.ws.close(code=code, message=b"closed by the control port")
        return len(targets)


async def handle(request: web.Request) -> web.StreamResponse:
    sim = request.app["sim"]
    if len(sim.hub.connections) >= MAX_CONNECTIONS:
        return web.json_response(records.error_frame("SOCKET0010", "too many sessions", "try again later"),
                                 status=503)
    ws = web.WebSocketResponse(max_msg_size=MAX_FRAME, heartbeat=None)
    await ws.prepare(request)
    conn = Connection(ws, request)
    sim.hub.connections[conn.id] = conn
    sim.recorder.ws_connections_total += 1
    session = Session(sim, conn)
    try:
        async for message in ws:
            if sim.hub.deaf and not conn.deaf:
                conn.deafen()
            if conn.deaf:
                # What the transport still held is not taken: the library stops reading
                # once its own buffer is full, so the sender's socket fills up.
                await asyncio.Event().wait()
            if message.type == WSMsgType.TEXT:
                sim.recorder.frame(conn.id, message.data)
                await session.receive(message.data)
            elif message.type == WSMsgType.BINARY:
                sim.recorder.frame(conn.id, message.data)
                session.refuse("REQ0001", "binary frames are not accepted")
            elif message.type == WSMsgType.ERROR:
                break
    finally:
        del sim.hub.connections[conn.id]
        conn.stop()
    return ws


class Session:
    """The commands of one connection, answered in the back-end's message shapes."""

    def __init__(self, sim, conn: Connection):
        self.sim = sim
        self.conn = conn

    def reply(self, frame: dict) -> None:
        self.conn.push_trade(dumps(frame))

    def refuse(self, code: str, message: str, action: str = "check the command", message_type="error") -> None:
        self.reply(records.error_frame(code, message, action, message_type))

    async def receive(self, text: str) -> None:
        try:
            frame = json.loads(text)
        except (ValueError, RecursionError):
            frame = None
        event = frame.get("event") if isinstance(frame, dict) else None
        rule = self.sim.script.take_ws(event if isinstance(event, str) else "")
        if rule is not None:
            await self.sim.script.wait_before(rule)
            if await self._scripted(rule):
                return
        if not isinstance(frame, dict):
            return self.refuse("REQ0001", "frame is not a JSON object")
        if not isinstance(event, str):
            return self.refuse("REQ0002", "frame has no event")
        if event == "session:authenticate":
            return await self._authenticate(frame)
        if self.conn.user is None:
            if not self.conn.greeted:
                self.refuse("SOCKET0003", "the first frame must authenticate the session", "log in again")
                await self.conn.close_after_sending(1008, b"not authenticated")
            return
        handler = COMMANDS.get(event)
        if handler is None:
            return self.refuse("REQ0002", f"unknown event {event}")
        data = frame.get("data")
        message_type = "pbRspAddCentralSTOrder" if event == "user:trade_order:strategy:add" else "error"
        try:
            handler(self, data if isinstance(data, dict) else {}, event, frame.get("request_guid"))
        except Rejected as refusal:
            self.refuse(refusal.error_code, refusal.error_message, refusal.action_message, message_type)
        except Exception:  # a fault of the simulator must not end the trader's session
            log.exception("command %s failed", event)
            self.refuse("SIM0500", "internal error of the simulator", "report it", message_type)

    async def _scripted(self, rule) -> bool:
        """Runs a WebSocket rule; answers True when it replaces the normal handling."""
        spec = rule.spec
        for frame in spec.get("reply", []):
            self.conn.push(frame if isinstance(frame, str) else dumps(frame))
        if spec.get("abort"):
            self.conn.abort()
            return True
        if spec.get("stall"):
            self.conn.stall()
            return True
        if "close" in spec:
            await self.conn.ws.close(code=int(spec["close"]), message=b"closed by script")
            return True
        return bool(spec.get("drop") or "reply" in spec)

    async def _authenticate(self, frame: dict) -> None:
        """A refused session is told why and then closed, as the back-end does."""
        token = frame.get("token")
        self.conn.greeted = True
        self.conn.user = self.sim.sessions.user_for(token)
        if self.conn.user is None:
            missing = not isinstance(token, str)
            self.refuse("SOCKET0010" if missing else "SOCKET0009",
                        "token missing" if missing else "token invalid or expired",
                        "log in again" if missing else "refresh the token", "auth")
            await self.conn.close_after_sending(1008, b"authentication failed")
            return
        self.reply({"type": "auth", "response_code": 0, "message": "authenticated"})

    # ----- commands -----

    def ping(self, data, event, guid) -> None:
        self.reply({"type": "pong", "response_code": 0})

    def subscribe(self, data, event, guid) -> None:
        contract_ids = data.get("contract_id")
        if not isinstance(contract_ids, list) or not all(isinstance(c, str) for c in contract_ids):
            raise Rejected("REQ0003", "data.contract_id must be a list of texts")
        depth = event.endswith(":dom")
        target = self.conn.depth if depth else self.conn.prices
        if event.startswith("user:md_price:unsubscribe"):
            target.difference_update(contract_ids)
            return
        unknown = [c for c in contract_ids if c not in self.sim.catalogue.contracts]
        known = [c for c in contract_ids if c in self.sim.catalogue.contracts]
        if len(target) + len(known) > MAX_SUBSCRIPTIONS:
            raise Rejected("MDS0002", "too many subscriptions", "unsubscribe unused contracts")
        for contract_id in known:
            target.add(contract_id)
            book = self.sim.market.book(self.sim.catalogue.contracts[contract_id])
            hub = self.sim.hub
            text = hub.record_text("MarketDataDOMPrice", book.full_depth()) if depth else hub.price_text(book)
            self.conn.push(text)
        if unknown:
            raise Rejected("MDS0001", f"unknown contracts: {', '.join(unknown[:10])}", "check the contract ids")

    def subscribe_orders(self, data, event, guid) -> None:
        """The day's orders come at once, so a new session learns where each one stands."""
        self.conn.orders = True
        for order in self.sim.trading.user_orders(self.conn.user.name):
            self.conn.push_trade(self.sim.hub.record_text(order.message_type, order.record()))

    def subscribe_fills(self, data, event, guid) -> None:
        self.conn.fills = True

    def subscribe_positions(self, data, event, guid) -> None:
        accounts = data.get("trader_accounts") or []
        if data.get("select_all") is True:
            accounts = self.conn.user.trader_accounts
        elif not isinstance(accounts, list) or not all(a in self.conn.user.trader_accounts for a in accounts):
            raise Rejected("REQ0003", "data.trader_accounts must name accounts of this user")
        for account in accounts:
            self.conn.position_accounts.add(account)
            self.conn.push_trade(self.sim.hub.positions_text(account))

    def outright_add(self, data, event, guid) -> None:
        self.sim.trading.add_outright(self.conn.user, data, event, guid)

    def outright_amend(self, data, event, guid) -> None:
        self.sim.trading.amend_outright(self.conn.user, data)

    def outright_cancel(self, data, event, guid) -> None:
        self.sim.trading.cancel_outright(self.conn.user, data)

    def strategy_add(self, data, event, guid) -> None:
        order = self.sim.trading.add_strategy(self.conn.user, data, event, guid)
        self.reply({"type": "pbRspAddCentralSTOrder", "response_code": 0,
                    "result": {"order_id": order.order_id, "client_order_id": data["client_order_id"]}})
        self.sim.trading.start_strategy(order)

    def strategy_control(self, data, event, guid) -> None:
        self.sim.trading.control_strategy(self.conn.user, data)

    def strategy_amend(self, data, event, guid) -> None:
        self.sim.trading.amend_strategy(self.conn.user, data)

    def device_data(self, data, event, guid) -> None:
        """The worker's answer to a device-data request: kept in the record, nothing to say back."""


COMMANDS = {
    "ping": Session.ping,
    "user:md_price:subscribe": Session.subscribe,
    "user:md_price:unsubscribe": Session.subscribe,
    "user:md_price:subscribe:dom": Session.subscribe,
    "user:md_price:unsubscribe:dom": Session.subscribe,
    "user:trade_order:subscribe": Session.subscribe_orders,
    "user:trade_fill:subscribe": Session.subscribe_fills,
    "user:trader_account_positions:subscribe": Session.subscribe_positions,
    "user:trade_order:outright:add": Session.outright_add,
    "user:trade_order:twap:add": Session.outright_add,
    "user:trade_order:outright:amend": Session.outright_amend,
    "user:trade_order:outright:cancel": Session.outright_cancel,
    "user:trade_order:twap:cancel": Session.outright_cancel,
    "user:trade_order:strategy:add": Session.strategy_add,
    "user:trade_order:strategy:control": Session.strategy_control,
    "user:trade_order:strategy:amend": Session.strategy_amend,
    "server:request_device_data": Session.device_data,
}
