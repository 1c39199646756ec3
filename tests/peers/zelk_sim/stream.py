"""A price stream for load tests, started from the control port: MarketDataPrice frames rendered before it
starts, round robin over the contracts the one price-subscribed session holds, written at a given rate
straight into that session's socket. Each frame of a contract moves its last price one tick above the one
before, so every frame a reader shows can be told apart, and the last one sent is known."""
import asyncio
import struct
import time

from .envelope import dumps
from .market import Book

MAX_FRAMES = 5_000_000
# Frames wait in the process while the socket holds this much unsent: a reader that falls behind slows
# the stream down, which its achieved rate then shows.
WRITE_LIMIT = 1 << 20
_LAST = "@@last price@@"


def ws_text_frame(text: str) -> bytes:
    """One unmasked, unfragmented WebSocket text frame, as a server sends it."""
    payload = text.encode()
    size = len(payload)
    if size < 126:
        header = struct.pack("!BB", 0x81, size)
    elif size < 1 << 16:
        header = struct.pack("!BBH", 0x81, 126, size)
    else:
        header = struct.pack("!BBQ", 0x81, 127, size)
    return header + payload


class PriceStream:
    """At most one stream at a time; its figures stay readable after it ends."""

    def __init__(self, hub):
        self.hub = hub
        self.task = None
        self.figures: dict = {}

    @property
    def playing(self) -> bool:
        return self.task is not None and not self.task.done()

    def start(self, rate, seconds) -> dict:
        if self.playing:
            raise ValueError("a price stream is playing already")
        if isinstance(rate, bool) or not isinstance(rate, (int, float)) or not 0 < rate <= 1_000_000:
            raise ValueError("rate must be a number of frames a second above 0, at most 1000000")
        if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not 0 < seconds <= 3600:
            raise ValueError("seconds must be a number above 0, at most 3600")
        sessions = [conn for conn in self.hub.connections.values() if conn.prices]
        if len(sessions) != 1:
            raise ValueError(f"a price stream needs exactly one session with price subscriptions, not {len(sessions)}")
        conn = sessions[0]
        count = round(rate * seconds)
        if count > MAX_FRAMES:
            raise ValueError(f"at most {MAX_FRAMES} frames")
        books = [self.hub.sim.market.book(self.hub.sim.catalogue.contracts[cid]) for cid in sorted(conn.prices)]
        frames, last = self._render(books, count)
        self.figures = {"playing": True, "rate": rate, "frames": count, "contracts": len(books), "sent": 0}
        self.task = asyncio.ensure_future(self._play(conn, frames, rate, last))
        return self.status()

    def status(self) -> dict:
        return dict(self.figures)

    def _render(self, books: list[Book], count: int) -> tuple[list[bytes], dict]:
        """The frames, and each contract's last price as its last frame carries it."""
        form = self.hub.sim.settings.price_form
        price = (lambda book, ticks: book.text(ticks)) if form == "string" else (lambda book, ticks: book.price(ticks))
        halves = []
        for book in books:
            record = book.price_record(form)
            record["last"] = {"p": _LAST, "v": book.last_vol}
            halves.append(self.hub.record_text("MarketDataPrice", record).split(dumps(_LAST)))
        frames, last, moves = [], {}, [0] * len(books)
        for index in range(count):
            at = index % len(books)
            moves[at] += 1
            book = books[at]
            value = price(book, book.last + moves[at])
            frames.append(ws_text_frame(halves[at][0] + dumps(value) + halves[at][1]))
            last[book.contract.contract_id] = value
        for book, moved in zip(books, moves):
            book.last += moved  # later records go on from where the stream left each book
        return frames, last

    async def _play(self, conn, frames: list[bytes], rate: float, last: dict) -> None:
        transport = conn.request.transport
        loop = asyncio.get_running_loop()
        self.figures["started_ms"] = time.time_ns() // 1_000_000
        began, sent = loop.time(), 0
        try:
            while sent < len(frames) and transport is not None and not transport.is_closing():
                due = min(len(frames), int((loop.time() - began) * rate) + 1)
                if due > sent and transport.get_write_buffer_size() < WRITE_LIMIT:
                    transport.write(b"".join(frames[sent:due]))
                    sent = due
                    self.figures["sent"] = sent
                await asyncio.sleep(0.001)
        finally:
            elapsed = loop.time() - began
            self.figures.update(playing=False, seconds=elapsed, achieved_rate=sent / elapsed if elapsed else 0.0,
                                finished_ms=time.time_ns() // 1_000_000,
                                last=last if sent == len(frames) else None)
