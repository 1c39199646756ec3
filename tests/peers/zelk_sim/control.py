"""The control port: tests script the back-end and read back what it received. Plain HTTP on loopback,
JSON in and out."""
import base64
import json

from aiohttp import web

from .envelope import dumps, rejection


def _answer(value, status: int = 200) -> web.Response:
    return web.Response(status=status, text=dumps(value), content_type="application/json")


async def scripted_response(rule, request: web.Request, handler) -> web.StreamResponse:
    """The REST side of a rule: drop the connection, answer a rejection or a given response, or (with only a
    delay) carry on as usual."""
    spec = rule.spec
    if spec.get("drop"):
        request.transport.abort()
        return web.Response(status=500)
    if "reject" in spec:
        reject = spec["reject"]
        return _answer(rejection(reject.get("error_code", "SIM0001"), reject.get("error_message", "rejected"),
                                 reject.get("action_message", "n/a"), reject.get("response_code", 1)))
    if "respond" in spec:
        respond = spec["respond"]
        if "json" in respond:
            body = dumps(respond["json"]).encode()
        elif "body_base64" in respond:
            body = base64.b64decode(respond["body_base64"])
        else:
            body = respond.get("body", "").encode()
        return web.Response(status=respond.get("status", 200), body=body,
                            content_type=respond.get("content_type", "application/json"))
    return await handler(request)


def app(sim) -> web.Application:
    routes = web.RouteTableDef()

    async def body(request: web.Request) -> dict:
        try:
            value = json.loads(await request.read() or b"{}")
        except ValueError:
            raise web.HTTPBadRequest(text="the body must be JSON")
        if not isinstance(value, dict):
            raise web.HTTPBadRequest(text="the body must be a JSON object")
        return value

    def checked(action):
        try:
            return action()
        except (ValueError, TypeError, KeyError) as error:
            raise web.HTTPBadRequest(text=str(error))

    @routes.get("/health")
    async def health(request):
        return _answer({"ok": True, **sim.announcement()})

    @routes.get("/received")
    async def received(request):
        since = request.query.get("since", "0")
        return _answer(sim.recorder.snapshot(int(since) if since.isdigit() else 0)
                       | {"ws_connections": len(sim.hub.connections)})

    @routes.post("/received/clear")
    async def clear_received(request):
        sim.recorder.clear()
        return _answer({"ok": True})

    @routes.post("/script/release")
    async def release(request):
        sim.script.release_held()
        return _answer({"ok": True})

    @routes.post("/script/{side:rest|ws|clear}")
    async def script(request):
        side = request.match_info["side"]
        if side == "clear":
            sim.script.clear()
        else:
            spec = await body(request)
            add = sim.script.add_rest if side == "rest" else sim.script.add_ws
            checked(lambda: add(spec))
        return _answer({"ok": True})

    @routes.post("/ws/send")
    async def ws_send(request):
        spec = await body(request)
        frames = spec.get("frames")
        if not isinstance(frames, list):
            raise web.HTTPBadRequest(text="frames must be a list (texts go out as they are, other values as JSON)")
        timing = [spec.get("delay_ms", 0), spec.get("interval_ms", 0)]
        if not all(isinstance(t, (int, float)) and not isinstance(t, bool) and 0 <= t <= 3_600_000 for t in timing):
            raise web.HTTPBadRequest(text="delay_ms and interval_ms must be numbers of milliseconds")
        return _answer({"connections": sim.hub.send(frames, spec.get("user"), *timing)})

    @routes.post("/ws/close")
    async def ws_close(request):
        spec = await body(request)
        count = await sim.hub.close(spec.get("user"), int(spec.get("code", 1000)), bool(spec.get("abort")),
                                    bool(spec.get("stall")), bool(spec.get("deaf")))
        return _answer({"connections": count})

    @routes.post("/certificate/rotate")
    async def rotate(request):
        spec = await body(request)
        serve, names = spec.get("serve", "both"), spec.get("names", "ip")
        if serve not in ("both", "tls", "endpoint") or names not in ("ip", "dns"):
            raise web.HTTPBadRequest(text="serve: both|tls|endpoint, names: ip|dns")
        return _answer(checked(lambda: sim.rotate_certificate(names, serve)))

    @routes.get("/settings")
    async def settings(request):
        return _answer(sim.settings.as_dict())

    @routes.post("/settings")
    async def change_settings(request):
        changes = await body(request)
        checked(lambda: sim.settings.update(changes))
        return _answer(sim.settings.as_dict())

    @routes.get("/stream/prices")
    async def price_stream(request):
        return _answer(sim.price_stream.status())

    @routes.post("/stream/prices")
    async def start_price_stream(request):
        spec = await body(request)
        return _answer(checked(lambda: sim.price_stream.start(spec.get("rate"), spec.get("seconds"))))

    @routes.post("/listening")
    async def listening(request):
        spec = await body(request)
        accepting, slam = bool(spec.get("accepting", True)), bool(spec.get("slam", False))
        await sim.set_accepting(accepting, slam)
        return _answer({"accepting": accepting, "slam": slam, "port": sim.port})

    @routes.post("/rest/close-idle")
    async def close_idle(request):
        return _answer({"connections": sim.close_idle_connections()})

    @routes.post("/tokens/expire")
    async def expire(request):
        spec = await body(request)
        names = sim.sessions.expire(spec.get("user"))
        if spec.get("notify", True):
            sim.hub.expire_sessions(names)
        return _answer({"users": names})

    application = web.Application(client_max_size=16 << 20)
    application.add_routes(routes)
    return application
