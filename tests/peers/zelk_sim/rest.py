"""The REST routes of the back-end: login and refresh, metadata, strategy contracts, the certificate."""
import json

from aiohttp import web

from .accounts import StrategyBook
from .catalogue import ENUM_MAPPINGS
from .envelope import Rejected, dumps, success
from .records import CONTRACT, PRODUCT, positional


def envelope_response(envelope: dict, status: int = 200) -> web.Response:
    return web.Response(status=status, text=dumps(envelope), content_type="application/json")


def _rows(items, fields: list[str], form: str) -> list:
    """Rows as objects, by position, or alternating both (every second row by position)."""
    return [positional(row, fields) if form == "positional" or (form == "mixed" and i % 2) else row
            for i, row in enumerate(items)]


async def _json_body(request: web.Request):
    try:
        return json.loads(await request.read())
    except (ValueError, RecursionError):
        raise Rejected("REQ0001", "request body is not valid JSON")


def _user(request: web.Request):
    header = request.headers.get("Authorization", "")
    if not header.startswith("JWT "):
        raise Rejected("AUTH0001", "missing JWT authorization", "log in again")
    user = request.app["sim"].sessions.user_for(header[4:])
    if user is None:
        raise Rejected("AUTH0002", "token invalid or expired", "refresh the token or log in again")
    return user


def route(handler):
    """Turns a handler's result into a success envelope and a refusal into the back-end's rejection."""
    async def respond(request: web.Request) -> web.Response:
        try:
            return envelope_response(success(await handler(request, request.app["sim"])))
        except Rejected as refusal:
            return envelope_response(refusal.envelope())
    return respond


async def login(request, sim):
    body = await _json_body(request)
    if not isinstance(body, dict):
        raise Rejected("REQ0001", "request body is not a JSON object")
    return sim.sessions.login(body.get("user_id"), body.get("password"))


async def refresh_token(request, sim):
    body = await _json_body(request)
    return sim.sessions.refresh(body.get("refresh_token") if isinstance(body, dict) else None)


async def product_list(request, sim):
    _user(request)
    products = [p.row() for p in sim.catalogue.products.values()]
    return _rows(products, PRODUCT, sim.settings.row_form)


async def contract_list(request, sim):
    _user(request)
    body = await _json_body(request)
    products = body.get("products") if isinstance(body, dict) else None
    if not isinstance(products, list) or not all(isinstance(p, str) for p in products):
        raise Rejected("REQ0003", "products must be a list of texts")
    return {key: _rows([c.row() for c in sim.catalogue.contracts_for(key)], CONTRACT, sim.settings.row_form)
            for key in products}


async def enum_mappings(request, sim):
    _user(request)
    return ENUM_MAPPINGS


def _styled_key(key: str, style: str, index: int) -> str:
    words = key.split("_")
    camel = words[0] + "".join(w.upper() if w == "id" else w.capitalize() for w in words[1:])
    pascal = "".join(w.upper() if w == "id" else w.capitalize() for w in words)
    spaced = " ".join(w.capitalize() for w in words)
    kebab = "-".join(words)
    if style == "mixed":
        return [key, camel, pascal, spaced, kebab][index % 5]
    return {"snake": key, "camel": camel, "pascal": pascal}[style]


def _styled(value, style: str):
    if isinstance(value, list):
        return [_styled(v, style) for v in value]
    if isinstance(value, dict):
        return {_styled_key(k, style, i): _styled(v, style) for i, (k, v) in enumerate(value.items())}
    return value


async def strategy_list(request, sim):
    user = _user(request)
    contracts = _styled(user.strategy_contracts, sim.settings.strategy_key_style)
    if sim.settings.strategy_list_shape == "array":
        return contracts
    return {"StrategyContracts": contracts, "STGroup": user.st_group}


async def strategy_create(request, sim):
    return StrategyBook(_user(request)).create(await _json_body(request))


async def strategy_update(request, sim):
    return StrategyBook(_user(request)).update(await _json_body(request))


async def strategy_delete(request, sim):
    return StrategyBook(_user(request)).delete(await _json_body(request))


async def certificate(request: web.Request) -> web.Response:
    """The server certificate in DER, unauthenticated: clients pin it on first use."""
    sim = request.app["sim"]
    sim.recorder.certificate_fetches += 1
    if sim.endpoint_certificate is None:
        return envelope_response(Rejected("REQ0404", "plain HTTP serves no certificate").envelope(), 404)
    return web.Response(body=sim.endpoint_certificate.der, content_type="application/pkix-cert")


async def not_found(request: web.Request) -> web.Response:
    return envelope_response(Rejected("REQ0404", f"no route {request.method} {request.path}").envelope(), 404)


ROUTES = [
    ("POST", "/user/login", route(login)),
    ("POST", "/user/refresh_token", route(refresh_token)),
    ("GET", "/user/metadata/product_list", route(product_list)),
    ("POST", "/user/metadata/contract_list", route(contract_list)),
    ("GET", "/user/metadata/enum_mappings", route(enum_mappings)),
    ("GET", "/user/strategy/contract_list", route(strategy_list)),
    ("POST", "/user/strategy/contract/create", route(strategy_create)),
    ("POST", "/user/strategy/contract/update", route(strategy_update)),
    ("POST", "/user/strategy/contract/delete", route(strategy_delete)),
    ("GET", "/tls/certificate", certificate),
]
