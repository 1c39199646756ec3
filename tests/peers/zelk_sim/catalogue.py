"""The instruments the simulated back-end lists: products, their contracts and the enumeration tables."""
import datetime
import math
from dataclasses import dataclass, field

ENUM_MAPPINGS = {
    "strategy_control_action": {"0": "Cancel", "1": "Pause", "2": "Resume"},
    "twap_algo_type": {"0": "Standard", "1": "FAK"},
    "strategy_leg_contract_mode": {"0": "Active", "1": "Passive"},
    "strategy_leg_contract_side": {"1": "Buy", "2": "Sell"},
    "product_type": {"1": "Future", "2": "Option", "3": "Spread"},
    "option_type": {"1": "European", "2": "American", "3": "Bermudan"},
    "c_p": {"1": "Call", "2": "Put"},
    "execorder_status": {"0": "Pending", "1": "Executed", "2": "Failed"},
    "order_status": {str(code): label for code, label in enumerate([
        "Submitted", "Queued", "Sent", "Working", "Amend Pending", "Cancel Pending", "Filled", "Cancelled",
        "Expired", "Rejected", "Unconfirmed Filled", "Unconfirmed Part Filled", "Held Order", "Transferred",
        "Others", "Armed", "Triggered", "PartFilled", "Bal Cancelled", "Cancel Held Order",
        "External Cancelled", "Sender Disconnected", "Completed", "Paused", "Parked"])},
    "order_type": {str(code): label for code, label in enumerate([
        "Market", "Limit", "GTC Limit", "GTD Limit", "Stop", "GTC Stop", "GTD Stop", "Stop Limit",
        "GTC Stop Limit", "GTD Stop Limit", "Parked Limit", "Parked GTC Limit", "Parked Stop",
        "Parked GTC Stop", "Parked Stop Limit", "Parked GTC Stop Limit", "Float Limit", "Others",
        "Trailing Stop", "TWAP", "FAK Algo", "POV"], start=1)},
    "order_side": {"1": "Buy", "2": "SELL"},
    "open_close": {str(code): label for code, label in enumerate([
        "Open", "Close", "Close Today", "Auto", "Open Close", "Close Open", "None", "Auto OC Split"])},
    "hedge_flag": {"1": "Speculate", "2": "Hedge", "3": "Arbitrage", "4": "All"},
    "condition_type": {"0": "None", "1": "Price", "2": "Time"},
    "instrument_status": {"0": "Trading", "1": "Pre Open", "2": "Closed", "3": "Halted"},
    "strategy_message_type": {"0": "Info", "1": "Warning", "2": "Error"},
    "server_request_device_data_type": {"1": "Device Info", "2": "Network Info"},
}


def code_of(table: str, label: str) -> int:
    """The back-end's code for one of its own labels."""
    return next(int(code) for code, text in ENUM_MAPPINGS[table].items() if text == label)


def label_of(table: str, code) -> str | None:
    return ENUM_MAPPINGS[table].get(str(code)) if isinstance(code, int) and not isinstance(code, bool) else None


PRODUCT_TYPE = {"future": 1, "option": 2, "spread": 3}
MONTH_NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


@dataclass
class Product:
    exchange: str
    name: str
    kind: str
    tick: str
    multiplier: float
    base_price: float = 0.0
    volatility: float = 0.25
    underlying: str = ""
    option_style: int | None = None
    gtc_enabled: bool = True
    contracts: list = field(default_factory=list)

    @property
    def key(self) -> str:
        return f"{self.exchange}\\{self.name}"

    @property
    def tick_size(self) -> float:
        return float(self.tick)

    @property
    def decimals(self) -> int:
        return len(self.tick.partition(".")[2])

    def row(self) -> dict:
        return {
            "contract_multiplier": self.multiplier,
            "exchange_name": self.exchange,
            "gtc_enabled": self.gtc_enabled,
            "option_type": self.option_style,
            "product_name": self.name,
            "product_type": PRODUCT_TYPE[self.kind],
            "tick_size": self.tick_size,
            "underlying_product_name": self.underlying or self.name,
        }


@dataclass
class Contract:
    product: Product
    date: str
    expiry: str
    term: str
    month: str
    c_p: int | None = None
    strike: float | None = None
    legs: tuple = ()

    @property
    def contract_id(self) -> str:
        return f"{self.product.key}\\{self.date}"

    def row(self) -> dict:
        return {
            "contract_date": self.date,
            "expiry_date": self.expiry,
            "c_p": self.c_p,
            "strike_price": self.strike,
            "contract_term": self.term,
            "tick_size": self.product.tick_size,
        }


def _months(start: datetime.date, count: int) -> list[tuple[int, int]]:
    """(year, month) of the count months after the start's month."""
    first = start.year * 12 + start.month  # zero-based month count of the next month
    return [((first + i) // 12, (first + i) % 12 + 1) for i in range(count)]


def _month_fields(year: int, month: int) -> tuple[str, str]:
    """A month's contract date (YYYYMM) and expiry (YYYYMMDD, the 15th)."""
    return f"{year:04d}{month:02d}", f"{year:04d}{month:02d}15"


def _month_label(contract_date: str) -> str:
    """A YYYYMM contract date as a spread leg's label, such as "Jun26"."""
    return f"{MONTH_NAMES[int(contract_date[4:6]) - 1]}{contract_date[2:4]}"


class Catalogue:
    """Products and contracts across a few exchanges: futures, options on them and calendar spreads."""

    def __init__(self, today: datetime.date | None = None, bulk_products: int = 0, bulk_contracts: int = 12):
        self.today = today or datetime.date.today()
        self.products: dict[str, Product] = {}
        self.contracts: dict[str, Contract] = {}
        for exchange, name, tick, multiplier, price, vol in [
            ("KMX", "cu", "10", 5, 72350, 0.22), ("KMX", "al", "5", 5, 19420, 0.18),
            ("KMX", "au", "0.02", 1000, 561.36, 0.15), ("VRE", "br", "0.1", 100, 612.4, 0.35),
            ("VRE", "ng", "0.001", 10000, 3.142, 0.55), ("TGX", "ix", "0.2", 300, 3871.4, 0.2),
            ("TGX", "tb", "0.005", 10000, 104.235, 0.04),
        ]:
            self._add_futures(Product(exchange, name, "future", tick, multiplier, price, vol), 6)
        for underlying, style, strikes_step in [("KMX\\au", 1, 4), ("VRE\\br", 2, 10), ("TGX\\ix", 1, 50)]:
            self._add_options(self.products[underlying], style, strikes_step)
        for underlying in ["KMX\\cu", "VRE\\br"]:
            self._add_spreads(self.products[underlying])
        for index in range(bulk_products):
            self._add_futures(Product("BLK", f"b{index:05d}", "future", "0.5", 10, 1000 + index % 900, 0.3),
                              bulk_contracts)

    def _add(self, product: Product, contract: Contract) -> None:
        product.contracts.append(contract)
        self.contracts[contract.contract_id] = contract

    def _add_futures(self, product: Product, count: int) -> None:
        self.products[product.key] = product
        for year, month in _months(self.today, count):
            date, expiry = _month_fields(year, month)
            self._add(product, Contract(product, date, expiry, date, date))

    def _add_options(self, underlying: Product, style: int, step_ticks: int) -> None:
        product = Product(underlying.exchange, f"{underlying.name}_o", "option", underlying.tick,
                          underlying.multiplier, underlying.base_price, underlying.volatility,
                          underlying=underlying.name, option_style=style)
        self.products[product.key] = product
        step = step_ticks * underlying.tick_size * 10
        atm = round(underlying.base_price / step) * step
        for year, month in _months(self.today, 3):
            # An option's term is its future's contract date, so it finds that future.
            month_date, expiry = _month_fields(year, month)
            for offset in range(-4, 5):
                strike = round(atm + offset * step, underlying.decimals)
                for c_p, letter in [(1, "C"), (2, "P")]:
                    strike_text = f"{strike:.{underlying.decimals}f}".rstrip("0").rstrip(".")
                    self._add(product, Contract(product, f"{month_date}{letter}{strike_text}", expiry,
                                                month_date, month_date, c_p, strike))

    def _add_spreads(self, underlying: Product) -> None:
        product = Product(underlying.exchange, f"{underlying.name}_sp", "spread", underlying.tick,
                          underlying.multiplier, 0.0, underlying.volatility, underlying=underlying.name)
        self.products[product.key] = product
        months = underlying.contracts
        for near, far in zip(months, months[1:]):
            self._add(product, Contract(product, f"{near.date}-{far.date}", near.expiry,
                                        f"{_month_label(near.date)}/{_month_label(far.date)}", near.month,
                                        legs=(near, far)))

    def underlying_of(self, contract: Contract) -> Contract | None:
        """The future an option is written on: same underlying product, same month."""
        return self.contracts.get(f"{contract.product.exchange}\\{contract.product.underlying}\\{contract.month}")

    def find(self, exchange: str, name: str, date: str) -> Contract | None:
        return self.contracts.get(f"{exchange}\\{name}\\{date}")

    def contracts_for(self, product_key: str) -> list[Contract]:
        """Contracts of a product key (EXCHANGE\\PRODUCT), or of a bare product name when that is unique."""
        product = self.products.get(product_key)
        if product is None and "\\" not in product_key:
            named = [p for p in self.products.values() if p.name == product_key]
            product = named[0] if len(named) == 1 else None
        return product.contracts if product else []

    def years_to_expiry(self, contract: Contract) -> float:
        expiry = datetime.datetime.strptime(contract.expiry, "%Y%m%d").date()
        return max((expiry - self.today).days, 1) / 365.0


def black76(forward: float, strike: float, years: float, volatility: float, call: bool) -> float:
    """Undiscounted option value on a future; the option books are quoted around it."""
    if forward <= 0 or strike <= 0:
        return max(forward - strike, 0.0) if call else max(strike - forward, 0.0)
    spread = volatility * math.sqrt(years)
    d1 = (math.log(forward / strike) + spread * spread / 2) / spread
    d2 = d1 - spread
    cdf = lambda x: 0.5 * (1 + math.erf(x / math.sqrt(2)))
    if call:
        return forward * cdf(d1) - strike * cdf(d2)
    return strike * cdf(-d2) - forward * cdf(-d1)
