"""The simulator as one object: its state, the back-end listener (REST and /ws on one port) and the
control listener."""
import asyncio
import logging
import random
import socket

from aiohttp import web

from . import control, rest, ws
from .accounts import Sessions
from .catalogue import Catalogue
from .market import Market
from .script import Recorder, Script
from .settings import Settings
from .stream import PriceStream
from .tls import ServerTls, make_certificate
from .trading import Trading

log = logging.getLogger("zelk_sim")

MAX_BODY = 1 << 20


def _listening_socket(host: str, port: int) -> socket.socket:
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    sock.listen(128)
    sock.setblocking(False)
    return sock


class _Slam(asyncio.Protocol):
    """A listener that takes a connection and drops it at once."""

    def connection_made(self, transport: asyncio.BaseTransport) -> None:
        transport.abort()


class Simulator:
    def __init__(self, options, users, kept=None):
        self.options = options
        self.settings = Settings(tick_rate=options.tick_rate)
        self.catalogue = Catalogue(bulk_products=options.bulk_products, bulk_contracts=options.bulk_contracts)
        self.market = Market(self.catalogue, random.Random(options.seed))
        self.sessions = Sessions(users, options.token_ttl)
        self.script = Script()
        self.recorder = Recorder()
        self.hub = ws.Hub(self)
        self.price_stream = PriceStream(self.hub)
        self.trading = Trading(self.market, self.hub)
        self.tls = None
        self.endpoint_certificate = None
        if options.mode != "plain":
            names = "dns" if options.mode == "hostname" else "ip"
            self.endpoint_certificate = (kept.certificate(options.host, names, options.issuer) if kept
                                         else self.new_certificate(names))
            self.tls = ServerTls(self.endpoint_certificate)
        self.port = options.port
        self._listener = None
        self._runners = []
        self._ticker = None

    def new_certificate(self, names: str):
        return make_certificate(self.options.host, names, self.options.issuer)

    def rotate_certificate(self, names: str, serve: str) -> dict:
        """A new certificate in the handshake, at /tls/certificate, or in both (a real rotation)."""
        if self.tls is None:
            raise ValueError("plain mode serves no certificate")
        certificate = self.new_certificate(names)
        if serve in ("both", "tls"):
            self.tls.load(certificate)
        if serve in ("both", "endpoint"):
            self.endpoint_certificate = certificate
        return self.certificates()

    def certificates(self) -> dict:
        if self.tls is None:
            return {}
        return {"tls_sha256": self.tls.presented.sha256, "endpoint_sha256": self.endpoint_certificate.sha256}

    def backend_app(self) -> web.Application:
        app = web.Application(client_max_size=MAX_BODY, middlewares=[self._record_and_script])
        app["sim"] = self
        app.router.add_get("/ws", ws.handle)
        for method, path, handler in rest.ROUTES:
            app.router.add_route(method, path, handler)
        app.router.add_route("*", "/{tail:.*}", rest.not_found)
        return app

    @web.middleware
    async def _record_and_script(self, request: web.Request, handler):
        body = await request.read() if request.can_read_body else b""
        peer = request.transport.get_extra_info("peername") if request.transport else None
        self.recorder.request(request.method, request.path, request.query_string, request.headers, body,
                              f"{peer[0]}:{peer[1]}" if peer else "")
        rule = self.script.take_rest(request.method, request.path)
        if rule is None:
            return await handler(request)
        await self.script.wait_before(rule)
        return await control.scripted_response(rule, request, handler)

    async def start(self) -> None:
        backend = web.AppRunner(self.backend_app(), access_log=None, handle_signals=False)
        controller = web.AppRunner(control.app(self), access_log=None, handle_signals=False)
        for runner in (backend, controller):
            await runner.setup()
            self._runners.append(runner)
        self._backend_runner = backend
        await self.set_accepting(True)
        control_socket = _listening_socket(self.options.control_host, self.options.control_port)
        self.control_port = control_socket.getsockname()[1]
        await web.SockSite(controller, control_socket).start()
        self._ticker = asyncio.ensure_future(self.hub.run_ticker())

    async def set_accepting(self, accepting: bool, slam: bool = False) -> None:
        """Closing the listener makes new connections fail as refused while live ones go on; reopening takes
        the same port. With slam, connections are accepted and closed at once, before any TLS or HTTP."""
        if self._listener is not None:
            self._listener.close()
            await self._listener.wait_closed()
            self._listener = None
        if accepting:
            sock = _listening_socket(self.options.host, self.port)
            self.port = sock.getsockname()[1]
            loop = asyncio.get_running_loop()
            if slam:
                self._listener = await loop.create_server(_Slam, sock=sock)
            else:
                self._listener = await loop.create_server(self._backend_runner.server, sock=sock,
                                                          ssl=self.tls and self.tls.context)

    def close_idle_connections(self) -> int:
        """Closes the back-end connections kept open between requests, as a server does when they idle too
        long; a connection serving a request (a WebSocket among them) ends once that request is done."""
        connections = self._backend_runner.server.connections
        for connection in connections:
            connection.close()
        return len(connections)

    async def stop(self) -> None:
        if self._ticker:
            self._ticker.cancel()
        await self.set_accepting(False)
        for runner in reversed(self._runners):
            await runner.cleanup()
        if self.tls:
            self.tls.close()

    def announcement(self) -> dict:
        scheme = "http" if self.tls is None else "https"
        host = f"[{self.options.host}]" if ":" in self.options.host else self.options.host
        return {"port": self.port, "control_port": self.control_port, "host": self.options.host,
                "mode": self.options.mode, "base_url": f"{scheme}://{host}:{self.port}", **self.certificates()}
