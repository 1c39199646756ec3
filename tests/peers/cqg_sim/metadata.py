"""CQG's symbol tree as the simulator serves it: exchange categories and others, product symbols per category,
and below each product root its security nodes and contract leaves. A test replaces the tree, splits the reports,
or scripts the answer to one request ("$id" in it stands for the request's id)."""
import copy
import zlib


def _leaf(symbol_id, name, description, contract_symbol, title, tick_size):
    return {"id": symbol_id, "name": name, "description": description, "has_child_symbols": False,
            "contract_metadata": {"contract_id": zlib.crc32(symbol_id.encode()) % 100000, "contract_symbol": contract_symbol,
                                  "title": title, "tick_size": tick_size}}


def _product(symbol_id, name, description):
    return {"id": symbol_id, "name": name, "description": description, "has_child_symbols": True,
            "product_metadata": {"id": "pm-" + symbol_id}}


def _futures(root_id, name, description, letter_months, tick_size):
    """A product root with one outright security node and its contract leaves."""
    security = "sec-" + root_id
    leaves = [_leaf(f"{root_id}-{code}", f"{name}{code}", f"{description} {month} 20{code[1:]}",
                    f"F.US.{name}{code}", f"{name}{code}", tick_size) for code, month in letter_months]
    return {root_id: [{"id": security, "name": name, "description": description + " outrights",
                       "has_child_symbols": True}],
            security: leaves}


def demo_tree():
    """Two exchanges with a few futures each, and categories that are no exchange."""
    quarters = [("H27", "Mar"), ("M27", "Jun"), ("U27", "Sep"), ("Z27", "Dec")]
    months = [("F27", "Jan"), ("G27", "Feb"), ("H27", "Mar")]
    children = {}
    children.update(_futures("sym-es", "ES", "E-mini S&P 500", quarters, 0.25))
    children.update(_futures("sym-nq", "NQ", "E-mini Nasdaq-100", quarters, 0.25))
    children.update(_futures("sym-cl", "CL", "Crude Oil", months, 0.01))
    return {
        "categories": [
            {"id": "cat-cme", "name": "CME", "can_filter": True, "exchange_id": 1},
            {"id": "cat-nymex", "name": "NYMEX", "exchange_id": 2},
            {"id": "cat-fx", "name": "FX Spot", "can_filter": False, "exchange_id": 3},
            {"id": "cat-misc", "name": "Miscellaneous"},
        ],
        "symbols": {
            "cat-cme": [_product("sym-es", "ES", "E-mini S&P 500"), _product("sym-nq", "NQ", "E-mini Nasdaq-100")],
            "cat-nymex": [_product("sym-cl", "CL", "Crude Oil")],
        },
        "children": children,
    }


SCRIPT = {
    "symbol_tree": demo_tree(),
    # Items per report; a longer list goes out in several reports, all but the last not complete. 0: one report.
    "metadata_report_size": 0,
    # Frames sent before every metadata answer (prices, order statuses, pings while a load waits).
    "metadata_before": [],
    # Answers by request ("categories", "category:<id>", "parent:<symbol id>"), sent instead of the tree's.
    "metadata_answers": {},
}


def _substituted(value, request_id):
    if value == "$id":
        return request_id
    if isinstance(value, dict):
        return {key: _substituted(item, request_id) for key, item in value.items()}
    if isinstance(value, list):
        return [_substituted(item, request_id) for item in value]
    return value


def _reports(request_id, member, list_name, items, size):
    chunks = [items[at:at + size] for at in range(0, len(items), size)] if size > 0 else [items]
    chunks = chunks or [[]]
    return [{"server_msg": {"information_reports": [
        {"id": request_id, "status_code": 0, "is_report_complete": index == len(chunks) - 1,
         member: {list_name: chunk}}]}} for index, chunk in enumerate(chunks)]


def request_key(request):
    """The key a test scripts the answer of an information request under; None for other requests."""
    if request.HasField("symbol_category_list_request"):
        return "categories"
    if request.HasField("symbol_list_request"):
        listing = request.symbol_list_request
        if listing.HasField("parent_symbol_id"):
            return "parent:" + listing.parent_symbol_id
        return "category:" + ",".join(listing.category_ids)
    return None


def answer(script, request):
    """The frames answering a symbol-category or symbol-list request; None for other requests."""
    key = request_key(request)
    if key is None:
        return None
    frames = copy.deepcopy(script["metadata_before"])
    scripted = script["metadata_answers"].get(key)
    if scripted is not None:
        return frames + _substituted(scripted, request.id)
    tree, size = script["symbol_tree"], script["metadata_report_size"]
    if key == "categories":
        return frames + _reports(request.id, "symbol_category_list_report", "symbol_categories",
                                 tree["categories"], size)
    if key.startswith("parent:"):
        items = tree["children"].get(key[len("parent:"):], [])
    else:
        items = [symbol for category in request.symbol_list_request.category_ids
                 for symbol in tree["symbols"].get(category, [])]
    return frames + _reports(request.id, "symbol_list_report", "symbols", items, size)
