"""Moving prices and depth books: a random walk per future, options and spreads priced from their futures."""
import datetime
import math
import random

from .catalogue import Catalogue, Contract, black76

DEPTH_LEVELS = 10


def now_text() -> str:
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]


def trade_day() -> str:
    return datetime.date.today().strftime("%Y%m%d")


class Book:
    """One contract's quote: a fair value in ticks, ten levels a side, the last trade and the day's figures.
    Prices are whole ticks so levels compare exactly."""

    def __init__(self, contract: Contract, fair: float, rng: random.Random):
        self.contract = contract
        self.fair = fair
        self.bids: dict[int, int] = {}
        self.offers: dict[int, int] = {}
        self.dom_id = 1  # ids after a full picture never read 0, which would mean a new picture
        self.refresh(rng)
        self.last = self.best_bid() if self.best_bid() is not None else self.best_offer()
        self.last_vol = rng.randint(1, 20)
        self.volume = rng.randint(1_000, 50_000)
        self.open_interest = rng.randint(10_000, 200_000)
        self.prev_sett = self.last
        self.open = self.high = self.low = self.last

    def price(self, ticks: int) -> float:
        return round(ticks * self.contract.product.tick_size, self.contract.product.decimals)

    def text(self, ticks: int) -> str:
        return f"{self.price(ticks):.{self.contract.product.decimals}f}"

    def best_bid(self) -> int | None:
        return max(self.bids) if self.bids else None

    def best_offer(self) -> int | None:
        return min(self.offers) if self.offers else None

    def limits(self) -> tuple[int, int] | None:
        """Daily price limits of a future; options and spreads have none."""
        if self.contract.product.kind != "future":
            return None
        band = max(1, round(abs(self.prev_sett) * 0.08))
        return self.prev_sett - band, self.prev_sett + band

    def refresh(self, rng: random.Random) -> tuple[dict, dict]:
        """Re-quote around the fair value; answers the changed levels of each side (volume 0: removed)."""
        floor_ticks = 1 if self.contract.product.kind == "option" else None
        gap = 1 if self.contract.product.kind == "future" else rng.choice([1, 2, 3])
        best_bid = math.floor(self.fair)
        levels = lambda start, step: [start + step * i for i in range(DEPTH_LEVELS)]
        old_bids, old_offers = self.bids, self.offers
        self.bids = self._quote(levels(best_bid, -1), old_bids, floor_ticks, rng)
        self.offers = self._quote(levels(best_bid + gap, 1), old_offers, floor_ticks, rng)
        return _changes(old_bids, self.bids), _changes(old_offers, self.offers)

    @staticmethod
    def _quote(prices, old, floor_ticks, rng) -> dict[int, int]:
        quote = {}
        for depth, ticks in enumerate(prices):
            if floor_ticks is not None and ticks < floor_ticks:
                continue
            keep = ticks in old and rng.random() < 0.7
            quote[ticks] = old[ticks] if keep else rng.randint(1, 12 + 8 * depth)
        return quote

    def trade(self, ticks: int, lots: int) -> None:
        self.last, self.last_vol = ticks, lots
        self.volume += lots
        self.high, self.low = max(self.high, ticks), min(self.low, ticks)

    def take(self, side: dict, ticks: int, lots: int) -> None:
        """Volume taken out of one level by an order; an emptied level leaves the book."""
        side[ticks] -= lots
        if side[ticks] <= 0:
            del side[ticks]

    def price_record(self, form: str) -> dict:
        price = (lambda t: self.text(t)) if form == "string" else (lambda t: self.price(t))
        record = {"contract_id": self.contract.contract_id, "instrument_status_value": 0}
        record["last"] = {"p": price(self.last), "v": self.last_vol}
        for name, ticks, book in [("bid", self.best_bid(), self.bids), ("offer", self.best_offer(), self.offers)]:
            if ticks is not None:
                record[name] = {"p": price(ticks), "v": book[ticks]}
        limits = self.limits()
        if limits:
            record["max"], record["min"] = {"p": self.price(limits[1])}, {"p": self.price(limits[0])}
        record.update({"o": self.price(self.open), "h": self.price(self.high), "l": self.price(self.low),
                       "prev_sett": self.price(self.prev_sett), "vol": self.volume,
                       "timestamp": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds"),
                       "tradeday": trade_day(), "open_interest": self.open_interest})
        return record

    def depth_record(self, bids: dict, offers: dict, last_id: int) -> dict:
        levels = lambda side, reverse: [{"p": self.price(t), "v": side[t]} for t in sorted(side, reverse=reverse)]
        return {"contract_id": self.contract.contract_id, "bid_dom": levels(bids, True),
                "offer_dom": levels(offers, False), "last_incremental_price_id": last_id,
                "incremental_price_id": self.dom_id}

    def full_depth(self) -> dict:
        """The whole book; an id of 0 before it tells the reader to replace what it holds."""
        return self.depth_record(self.bids, self.offers, 0)

    def next_depth(self, bid_changes: dict, offer_changes: dict) -> dict:
        last_id = self.dom_id
        self.dom_id += 1
        return self.depth_record(bid_changes, offer_changes, last_id)


def _changes(old: dict, new: dict) -> dict:
    changed = {t: 0 for t in old if t not in new}
    changed.update({t: v for t, v in new.items() if old.get(t) != v})
    return changed


class Market:
    """All books, created on first use; a step moves futures by a random walk and re-prices the rest."""

    def __init__(self, catalogue: Catalogue, rng: random.Random):
        self.catalogue = catalogue
        self.rng = rng
        self.books: dict[str, Book] = {}

    def book(self, contract: Contract) -> Book:
        book = self.books.get(contract.contract_id)
        if book is None:
            book = Book(contract, self._fair(contract), self.rng)
            self.books[contract.contract_id] = book
        return book

    def _fair(self, contract: Contract) -> float:
        product = contract.product
        if product.kind == "future":
            months_out = product.contracts.index(contract)
            return product.base_price * (1 + 0.002 * months_out) / product.tick_size + self.rng.uniform(0, 1)
        if product.kind == "spread":
            near, far = (self.book(leg) for leg in contract.legs)
            return near.fair - far.fair
        underlying = self.book(self.catalogue.underlying_of(contract))
        tick = product.tick_size
        value = black76(underlying.fair * tick, contract.strike, self.catalogue.years_to_expiry(contract),
                        product.volatility, contract.c_p == 1)
        return max(value / tick, 1.0)

    def step(self, contract_ids) -> list[tuple[Book, dict, dict]]:
        """One move of every named book; answers each book with its changed bid and offer levels."""
        books = [self.book(self.catalogue.contracts[cid]) for cid in contract_ids]
        walked = set()
        for book in books:
            for future in self._futures_under(book.contract):
                if future.contract.contract_id not in walked:
                    walked.add(future.contract.contract_id)
                    future.fair += self.rng.gauss(0, 0.8)
        moves = []
        for book in books:
            if book.contract.product.kind != "future":
                book.fair = self._fair(book.contract)
            changes = book.refresh(self.rng)
            self._maybe_trade(book)
            moves.append((book, *changes))
        return moves

    def _futures_under(self, contract: Contract) -> list[Book]:
        if contract.product.kind == "future":
            return [self.book(contract)]
        if contract.product.kind == "spread":
            return [self.book(leg) for leg in contract.legs]
        return [self.book(self.catalogue.underlying_of(contract))]

    def _maybe_trade(self, book: Book) -> None:
        """Other traders: now and then a small trade at the touch."""
        if self.rng.random() < 0.3:
            side = book.best_bid() if self.rng.random() < 0.5 else book.best_offer()
            if side is not None:
                book.trade(side, self.rng.randint(1, 10))
