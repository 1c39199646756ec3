"""The simulated CQG WebAPI server: one WebSocket endpoint speaking the envelope, and a plain HTTP control
port through which a test scripts its answers and reads back, with their times, every decoded ClientMsg and
every control frame it received."""
import asyncio
import copy
import logging
import time

from aiohttp import WSMsgType, web
from google.protobuf import json_format

from . import marketdata, metadata, orders

log = logging.getLogger("cqg_sim")

DEFAULT_SCRIPT = {
    # Frames sent when a Logon comes, before the answer; then the LogonResult, unless "silent".
    "before_logon_result": [],
    "logon_result": {"result_code": 0, "session_token": "sim-session-token", "base_time": "2026-01-02T03:04:05Z"},
    "logon_silent": False,
    # The answer to the accounts request (information request id 1): frames, or the default report.
    "accounts": None,
    "accounts_silent": False,
    "brokerages": [{"sales_series": [{"accounts": [{"account_id": 11, "brokerage_account_number": "SIM-ACC-1"},
                                                   {"account_id": 12, "brokerage_account_number": "SIM-ACC-2"}]}]}],
    # WebSocket pings answered with a pong of the same payload.
    "answer_pings": True,
    **marketdata.DEFAULT_SCRIPT,
    **metadata.SCRIPT,
    **orders.SCRIPT,
}


class Simulator:
    def __init__(self, pb2, ssl_context):
        self.pb2 = pb2
        self.ssl_context = ssl_context
        self.script = copy.deepcopy(DEFAULT_SCRIPT)
        self.desk = orders.OrderDesk(self.script)
        self.received = []
        self.connections = []  # every WebSocket accepted, in order
        self.runners = []
        self.port = None
        self.control_port = None
        self.market_data = marketdata.MarketData(self)

    # ------------------------------------------------------------------ start and stop

    async def start(self, host):
        app = web.Application()
        app.router.add_get("/", self.serve_ws)
        control = web.Application()
        control.router.add_post("/script", self.set_script)
        control.router.add_post("/send", self.send_frames)
        control.router.add_get("/received", self.get_received)
        control.router.add_post("/received/clear", self.clear_received)
        control.router.add_get("/connections", self.get_connections)
        self.port = await self._serve(app, host, self.ssl_context)
        self.control_port = await self._serve(control, host, None)

    async def _serve(self, app, host, ssl_context):
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        site = web.TCPSite(runner, host, 0, ssl_context=ssl_context)
        await site.start()
        self.runners.append(runner)
        return site._server.sockets[0].getsockname()[1]

    async def stop(self):
        for runner in self.runners:
            await runner.cleanup()

    # ------------------------------------------------------------------ the CQG side

    def note(self, connection, kind, **fields):
        self.received.append({"t": time.time(), "connection": connection, "kind": kind, **fields})

    async def serve_ws(self, request):
        ws = web.WebSocketResponse(autoping=False, max_msg_size=0)
        await ws.prepare(request)
        index = len(self.connections)
        self.connections.append(ws)
        self.note(index, "open")
        try:
            async for message in ws:
                if message.type == WSMsgType.BINARY:
                    await self.on_client_msg(ws, index, message.data)
                elif message.type == WSMsgType.PING:
                    self.note(index, "ping", payload_hex=message.data.hex())
                    if self.script["answer_pings"]:
                        await ws.pong(message.data)
                elif message.type == WSMsgType.PONG:
                    self.note(index, "pong", payload_hex=message.data.hex())
                elif message.type == WSMsgType.TEXT:
                    self.note(index, "text", text=message.data)
        except (ConnectionResetError, asyncio.CancelledError):
            pass
        self.note(index, "closed")
        return ws

    async def on_client_msg(self, ws, index, data):
        message = self.pb2.ClientMsg()
        try:
            message.ParseFromString(data)
        except Exception as error:  # noqa: BLE001 - a peer's garbage is recorded, not fatal
            self.note(index, "undecodable", payload_hex=data.hex(), error=str(error))
            return
        decoded = json_format.MessageToDict(message, preserving_proto_field_name=True)
        self.note(index, "client_msg", size=len(data), message=decoded)
        if message.HasField("logon"):
            await self.send(ws, self.script["before_logon_result"])
            if not self.script["logon_silent"]:
                await self.send(ws, [{"server_msg": {"logon_result": self.script["logon_result"]}}])
        for request in message.information_requests:
            if request.id == 1 and request.HasField("accounts_request") and not self.script["accounts_silent"]:
                frames = self.script["accounts"]
                if frames is None:
                    frames = [{"server_msg": {"information_reports": [
                        {"id": 1, "status_code": 0, "accounts_report": {"brokerages": self.script["brokerages"]}}]}}]
                await self.send(ws, frames)
            frames = metadata.answer(self.script, request)
            if frames is not None:
                await self.send(ws, frames)
        await self.market_data.on_client_msg(ws, message)
        await self.send(ws, self.desk.frames(decoded))

    async def send(self, ws, frames):
        """Frames: {"server_msg": {...}}, {"raw_hex"}, {"ping"}, {"pong"} (payload hex), {"text"},
        {"close": {"code", "reason"}} (no code: a Close frame without status), {"drop": true}, {"delay_s"}."""
        for frame in frames:
            if "server_msg" in frame:
                message = json_format.ParseDict(frame["server_msg"], self.pb2.ServerMsg())
                await ws.send_bytes(message.SerializeToString())
            elif "raw_hex" in frame:
                await ws.send_bytes(bytes.fromhex(frame["raw_hex"]))
            elif "ping" in frame:
                await ws.ping(bytes.fromhex(frame["ping"]))
            elif "pong" in frame:
                await ws.pong(bytes.fromhex(frame["pong"]))
            elif "text" in frame:
                await ws.send_str(frame["text"])
            elif "close" in frame:
                close = frame["close"]
                if "code" in close:
                    await ws._writer.close(close["code"], close.get("reason", "").encode())
                else:
                    await ws._writer._send_frame(b"", WSMsgType.CLOSE)
            elif "drop" in frame:
                ws._req.transport.close()
            elif "delay_s" in frame:
                await asyncio.sleep(frame["delay_s"])

    # ------------------------------------------------------------------ the control port

    async def set_script(self, request):
        self.script.update(await request.json())
        return web.json_response({"script": self.script})

    async def send_frames(self, request):
        body = await request.json()
        ws = self.connections[body.get("connection", -1)]
        await self.send(ws, body["frames"])
        return web.json_response({"sent": len(body["frames"])})

    async def get_received(self, _request):
        return web.json_response({"received": self.received})

    async def clear_received(self, _request):
        self.received.clear()
        return web.json_response({})

    async def get_connections(self, _request):
        return web.json_response({"total": len(self.connections),
                                  "open": sum(1 for ws in self.connections if not ws.closed)})
