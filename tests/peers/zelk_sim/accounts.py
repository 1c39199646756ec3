"""Demo users, their session tokens and the strategy contracts each keeps at the back-end."""
import hmac
import re
import secrets
import time
from dataclasses import dataclass, field

from .envelope import Rejected, is_kind

MAX_STRATEGY_CONTRACTS = 1000

CONTRACT_KEYS = {"contract_name": str, "contract_date": str, "price_formula": str, "tick_size": (int, float),
                 "min_active_vol": int, "max_vol": str, "leg_contracts": list}
LEG_KEYS = {"leg_id": int, "exchange_name": str, "contract_name": str, "contract_date": str, "side": int,
            "lots_multiplier": (int, float), "support_multiplier": int, "mode": int, "safe_depth": int,
            "active_region": str, "min_move": int, "tolerance": int, "time_al": int, "stop_al": int,
            "hedge_flag": int}


@dataclass
class User:
    name: str
    password: str
    trader_accounts: list[str]
    strategy_contracts: list[dict] = field(default_factory=list)

    @property
    def st_group(self) -> str:
        return f"G-{self.name}"


def parse_user(spec: str) -> User:
    """NAME:PASSWORD[:ACCOUNT,ACCOUNT...] as given on the command line."""
    name, sep, rest = spec.partition(":")
    password, _, accounts = rest.partition(":")
    if not name or not sep or not password:
        raise ValueError(f"user must read NAME:PASSWORD[:ACCOUNTS], got {name!r}:…")
    return User(name, password, [a for a in accounts.split(",") if a] or default_accounts(name))


def default_accounts(name: str) -> list[str]:
    stem = re.sub(r"[^A-Za-z0-9]", "", name).upper() or "ACC"
    return [f"{stem}01", f"{stem}02"]


class Sessions:
    """Access tokens (with a lifetime) and refresh tokens; both are random and held only in memory."""

    def __init__(self, users: list[User], token_ttl: float):
        self.users = {user.name: user for user in users}
        self.token_ttl = token_ttl
        self._access: dict[str, tuple[str, float]] = {}
        self._refresh: dict[str, str] = {}

    def login(self, user_id, password) -> dict:
        user = self.users.get(user_id) if isinstance(user_id, str) else None
        if user is None or not isinstance(password, str) or not hmac.compare_digest(
                user.password.encode(), password.encode()):
            raise Rejected("USER0000", "WEB_USER_LOGIN_FAILED", "check the user name and password")
        return self._issue(user)

    def refresh(self, refresh_token) -> dict:
        name = self._refresh.pop(refresh_token, None) if isinstance(refresh_token, str) else None
        if name is None:
            raise Rejected("USER0001", "REFRESH_TOKEN_INVALID", "log in again")
        return self._issue(self.users[name])

    def _issue(self, user: User) -> dict:
        token, refresh = secrets.token_urlsafe(24), secrets.token_urlsafe(24)
        self._access[token] = (user.name, time.monotonic() + self.token_ttl)
        self._refresh[refresh] = user.name
        return {"token": token, "refresh_token": refresh,
                "user_details": {"user_id": user.name, "trader_accs": list(user.trader_accounts)}}

    def user_for(self, token) -> User | None:
        entry = self._access.get(token) if isinstance(token, str) else None
        if entry is None or entry[1] < time.monotonic():
            return None
        return self.users.get(entry[0])

    def expire(self, name: str | None) -> list[str]:
        """Ends the access tokens of one user (or of all); answers whose tokens ended."""
        ended = {user for user, _ in self._access.values() if name is None or user == name}
        self._access = {t: e for t, e in self._access.items() if e[0] not in ended}
        return sorted(ended)


def _check_keys(value, keys: dict, where: str) -> None:
    if not isinstance(value, dict):
        raise Rejected("ST0100", f"{where}: expected an object")
    for key, kind in keys.items():
        if key not in value or not is_kind(value[key], kind):
            raise Rejected("ST0100", f"{where}.{key}: missing or of the wrong type")


def check_strategy_contract(value, where: str = "strategy_contract") -> dict:
    _check_keys(value, CONTRACT_KEYS, where)
    for index, leg in enumerate(value["leg_contracts"]):
        _check_keys(leg, LEG_KEYS, f"{where}.leg_contracts[{index}]")
    if not value["contract_name"].strip() or not value["contract_date"].strip():
        raise Rejected("ST0100", f"{where}: contract_name and contract_date must not be blank")
    return {key: value[key] for key in CONTRACT_KEYS}


def _same(contract: dict, name: str, date: str | None) -> bool:
    return contract["contract_name"] == name and (date is None or contract["contract_date"] == date)


class StrategyBook:
    """The create, update and delete rules of one user's strategy contracts."""

    def __init__(self, user: User):
        self.user = user

    def find(self, name: str, date: str) -> dict | None:
        return next((c for c in self.user.strategy_contracts if _same(c, name, date)), None)

    def create(self, body) -> dict:
        contract = check_strategy_contract(body)
        if self.find(contract["contract_name"], contract["contract_date"]):
            raise Rejected("ST0101", "strategy contract already exists", "choose another name or date")
        if len(self.user.strategy_contracts) >= MAX_STRATEGY_CONTRACTS:
            raise Rejected("ST0102", "too many strategy contracts", "delete unused strategy contracts")
        self.user.strategy_contracts.append(contract)
        return contract

    def update(self, body) -> dict:
        if not isinstance(body, dict) or not all(isinstance(body.get(k), str) for k in
                                                  ("original_contract_name", "original_contract_date")):
            raise Rejected("ST0100", "original_contract_name and original_contract_date must be texts")
        modified = check_strategy_contract(body.get("modified_strategy_contract"), "modified_strategy_contract")
        original = self.find(body["original_contract_name"], body["original_contract_date"])
        if original is None:
            raise Rejected("ST0404", "strategy contract not found", "refresh the strategy contract list")
        clash = self.find(modified["contract_name"], modified["contract_date"])
        if clash is not None and clash is not original:
            raise Rejected("ST0101", "strategy contract already exists", "choose another name or date")
        self.user.strategy_contracts[self.user.strategy_contracts.index(original)] = modified
        return modified

    def delete(self, body) -> dict:
        keys = body.get("strategy_contracts") if isinstance(body, dict) else None
        if not isinstance(keys, list) or not all(isinstance(k, str) for k in keys):
            raise Rejected("ST0100", "strategy_contracts must be a list of texts")
        deleted = []
        for key in keys:
            segments = key.split("\\")
            if len(segments) == 3 and segments[0] == "STRATEGY":
                segments = segments[1:]
            name, date = segments[0], (segments[1] if len(segments) > 1 else None)
            for contract in [c for c in self.user.strategy_contracts if _same(c, name, date)]:
                self.user.strategy_contracts.remove(contract)
                deleted.append(f"{contract['contract_name']}\\{contract['contract_date']}")
        return {"deleted": deleted}
