"""Runs the simulator as a child process for tests and talks to it: REST over pinned TLS, the control port,
WebSocket sessions."""
import asyncio
import hashlib
import json
import os
import select
import ssl
import subprocess
import tempfile
import urllib.error
import urllib.request

import aiohttp

PEERS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"


class SimProcess:
    def __init__(self, *args: str):
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([PYTHON, "-m", "zelk_sim", *args], cwd=PEERS, stdout=subprocess.PIPE,
                                        stderr=self._stderr, env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline() if ready else b""
        if not line:
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"the simulator did not start: {self.stderr()}")
        self.info = json.loads(line)
        self.pinned = self._pinned_context(self.certificate()) if self.info["mode"] == "tls" else None

    def stderr(self) -> str:
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()
        self._stderr.close()

    @property
    def base_url(self) -> str:
        return self.info["base_url"]

    @staticmethod
    def _pinned_context(der: bytes) -> ssl.SSLContext:
        """Trusts exactly the given certificate and checks that it names the address."""
        return ssl.create_default_context(cadata=ssl.DER_cert_to_PEM_cert(der))

    def certificate(self) -> bytes:
        """The unverified first-use download of /tls/certificate."""
        unverified = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        unverified.check_hostname = False
        unverified.verify_mode = ssl.CERT_NONE
        with urllib.request.urlopen(self.base_url + "/tls/certificate", context=unverified, timeout=10) as reply:
            return reply.read()

    def request(self, method: str, path: str, body=None, token: str | None = None, raw: bytes | None = None,
                context=None):
        """(HTTP status, parsed JSON body or the raw bytes when not JSON)."""
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        headers = {"Content-Type": "application/json"} if data is not None else {}
        if token is not None:
            headers["Authorization"] = "JWT " + token
        request = urllib.request.Request(self.base_url + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, context=context or self.pinned, timeout=10) as reply:
                status, payload = reply.status, reply.read()
        except urllib.error.HTTPError as error:
            status, payload = error.code, error.read()
        try:
            return status, json.loads(payload)
        except ValueError:
            return status, payload

    def control(self, path: str, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.info['control_port']}{path}", data=data,
                                         method="GET" if body is None else "POST")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read())

    def login(self, username: str, password: str) -> dict:
        status, reply = self.request("POST", "/user/login", {"user_id": username, "password": password})
        assert status == 200 and reply["response_code"] == 0, reply
        return reply["result"]


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class WsSession:
    """One WebSocket session that collects what the back-end pushes."""

    def __init__(self, sim: SimProcess):
        self.sim = sim
        self.frames: asyncio.Queue = asyncio.Queue()

    async def __aenter__(self):
        self.http = aiohttp.ClientSession()
        url = self.sim.base_url.replace("https://", "wss://").replace("http://", "ws://") + "/ws"
        self.ws = await self.http.ws_connect(url, ssl=self.sim.pinned or False)
        self.reader = asyncio.ensure_future(self._read())
        return self

    async def __aexit__(self, *exc):
        self.reader.cancel()
        await self.ws.close()
        await self.http.close()

    async def _read(self):
        async for message in self.ws:
            if message.type == aiohttp.WSMsgType.TEXT:
                try:
                    await self.frames.put(json.loads(message.data))
                except ValueError:
                    await self.frames.put(message.data)
        await self.frames.put(None)

    async def send(self, event: str, data=None, **extra) -> None:
        await self.ws.send_str(json.dumps({"data": data, "event": event, "request_guid": "guid-1", **extra},
                                          separators=(",", ":"), sort_keys=True))

    async def next(self, wanted=lambda frame: True, timeout: float = 5.0):
        """The next frame (parsed, or its text when it is not JSON) that passes the test; None when the
        session ends first."""
        async def find():
            while True:
                frame = await self.frames.get()
                if frame is None or wanted(frame):
                    return frame
        return await asyncio.wait_for(find(), timeout)

    async def authenticate(self, token: str) -> dict:
        await self.send("session:authenticate", token=token)
        return await self.next(lambda f: f.get("type") == "auth")
