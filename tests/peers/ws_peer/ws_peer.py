#!/usr/bin/python3
"""A scripted WebSocket peer for the worker's WebSocket client tests.

Listens on a free loopback port and prints "PORT <n>" on standard error, then one line per
event: "CONNECT <path>", "RECV <path> <text>", "CLOSED <path>". The path of each connection
chooses its script:

  /echo               answers every text with "echo:" and the text
  /close-after/N      sends a close frame after N received messages
  /drop-after/N       drops the TCP connection (no close frame) after N received messages
  /stall              reads nothing and sends nothing
  /deaf               stops reading the socket at once: what the client writes piles up
  /big/N              sends one text message of N bytes
  /refuse             refuses the WebSocket handshake (HTTP 403)
"""

import asyncio
import http
import sys

import websockets


def say(*words):
    print(*words, file=sys.stderr, flush=True)


async def refuse(path, _headers):
    if path == "/refuse":
        return http.HTTPStatus.FORBIDDEN, [], b"refused\n"
    return None


async def handle(ws, path):
    say("CONNECT", path)
    parts = path.strip("/").split("/")
    try:
        if parts[0] == "deaf":
            ws.transport.pause_reading()
        if parts[0] in ("stall", "deaf"):
            await asyncio.Future()
        if parts[0] == "big":
            await ws.send("x" * int(parts[1]))
        received = 0
        async for message in ws:
            received += 1
            say("RECV", path, message)
            if parts[0] == "echo":
                await ws.send("echo:" + message)
            if parts[0] == "close-after" and received >= int(parts[1]):
                await ws.close()
            if parts[0] == "drop-after" and received >= int(parts[1]):
                ws.transport.abort()
                return
    except websockets.ConnectionClosed:
        pass
    finally:
        say("CLOSED", path)


async def main():
    async with websockets.serve(handle, "127.0.0.1", 0, process_request=refuse, max_size=None,
                                ping_interval=None) as server:
        say("PORT", server.sockets[0].getsockname()[1])
        await asyncio.Future()


asyncio.run(main())
