"""What tests script through the control port: rules for the next REST calls and WebSocket commands,
and the record of everything received."""
import asyncio
import base64
import collections
import itertools
import time

RECORD_LIMIT = 20_000


class Rule:
    """One scripted reaction: matched by method and path (REST) or by command event (WebSocket; "*" is any),
    used `times` times (0: until cleared); `delay_ms` waits before it, `hold` until the test releases it."""

    def __init__(self, spec: dict, key_names: tuple[str, ...]):
        if not isinstance(spec, dict):
            raise ValueError("a rule is a JSON object")
        self.key = tuple(spec.get(name, "*") for name in key_names)
        self.times = spec.get("times", 1)
        self.delay_ms = spec.get("delay_ms", 0)
        self.hold = spec.get("hold", False)
        if not isinstance(self.times, int) or self.times < 0 or not isinstance(self.delay_ms, (int, float)):
            raise ValueError("times must be a whole number >= 0 and delay_ms a number")
        if not isinstance(self.hold, bool):
            raise ValueError("hold must be true or false")
        self.spec = spec

    def matches(self, key: tuple) -> bool:
        return all(want in ("*", have) for want, have in zip(self.key, key))


class Script:
    def __init__(self):
        self.rest: list[Rule] = []
        self.ws: list[Rule] = []
        self._release = asyncio.Event()

    async def wait_before(self, rule: Rule) -> None:
        """What a rule makes its request or frame wait for: its delay, then a release when it holds.
        A test that has to act while an answer is outstanding holds it rather than guessing a delay,
        which a loaded machine can outrun."""
        if rule.delay_ms:
            await asyncio.sleep(rule.delay_ms / 1000)
        if rule.hold:
            await self._release.wait()

    def release_held(self) -> None:
        """Lets every request and frame held so far go on; later ones wait for the next release."""
        self._release.set()
        self._release = asyncio.Event()

    def add_rest(self, spec: dict) -> None:
        self.rest.append(Rule(spec, ("method", "path")))

    def add_ws(self, spec: dict) -> None:
        self.ws.append(Rule(spec, ("event",)))

    def take_rest(self, method: str, path: str) -> Rule | None:
        return self._take(self.rest, (method, path))

    def take_ws(self, event: str) -> Rule | None:
        return self._take(self.ws, (event,))

    @staticmethod
    def _take(rules: list[Rule], key: tuple) -> Rule | None:
        for rule in rules:
            if rule.matches(key):
                if rule.times == 1:
                    rules.remove(rule)
                elif rule.times > 1:
                    rule.times -= 1
                return rule
        return None

    def clear(self) -> None:
        self.rest.clear()
        self.ws.clear()


def _bytes_fields(data: bytes) -> dict:
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    return {"body": text, "body_base64": base64.b64encode(data).decode("ascii")}


class Recorder:
    """The last requests and frames received, with their bytes unchanged; bounded."""

    def __init__(self):
        self._seq = itertools.count(1)
        self.requests = collections.deque(maxlen=RECORD_LIMIT)
        self.frames = collections.deque(maxlen=RECORD_LIMIT)
        self.certificate_fetches = 0
        self.ws_connections_total = 0

    def request(self, method: str, path: str, query: str, headers, body: bytes, peer: str) -> None:
        self.requests.append({"seq": next(self._seq), "time": time.time(), "method": method, "path": path,
                              "query": query, "headers": [[k, v] for k, v in headers.items()], "peer": peer,
                              **_bytes_fields(body)})

    def frame(self, connection: int, data) -> None:
        entry = {"seq": next(self._seq), "time": time.time(), "connection": connection}
        if isinstance(data, str):
            entry["text"] = data
        else:
            entry.update(_bytes_fields(bytes(data)))
        self.frames.append(entry)

    def clear(self) -> None:
        self.requests.clear()
        self.frames.clear()
        self.certificate_fetches = 0
        self.ws_connections_total = 0

    def snapshot(self, since: int) -> dict:
        return {"requests": [r for r in self.requests if r["seq"] > since],
                "frames": [f for f in self.frames if f["seq"] > since],
                "certificate_fetches": self.certificate_fetches,
                "ws_connections_total": self.ws_connections_total}
