"""The simulator's order desk: answers OrderRequests with CQG's order statuses (a new order "in transit" then
"working", a modify "in modify" then "working", a cancel "in cancel" then "cancelled"), fills a working order on
demand (transaction status 11 with one trade), rejects an order request on demand, sends a scripted order snapshot
and its completion on a trade subscription, and answers contract-metadata requests (information request field 25)
from a scripted table, or not at all for a contract it does not list."""
import copy
import time

SCRIPT = {
    # OrderStatus dicts sent (marked as snapshot) when a trade subscription comes, then the snapshot's completion.
    "order_snapshot": [],
    # {"reject_code", "text"}: the next order request is rejected with it (once).
    "order_reject": None,
    # {"qty", "price_correct", "trade_match_id", "trade_date"}: a new order is filled at once after "working".
    "order_fill": None,
    # ContractMetadata dicts put on every order status the desk sends.
    "order_status_metadata": [],
    # contract id (text) -> ContractMetadata dict, reported for a contract-metadata request; ids not listed get none.
    "contract_metadata": {},
}

WORKING, FILLED = 3, 8
IN_TRANSIT, IN_MODIFY, IN_CANCEL, CANCELLED = 1, 6, 5, 7


def now_stamp():
    seconds = time.time()
    return {"seconds": str(int(seconds)), "nanos": int((seconds % 1) * 1e9)}


class OrderDesk:
    def __init__(self, script):
        self.script = script
        self.orders = {}  # order id -> {"status", "order", "account_id", "filled"}
        self.count = 0

    def frames(self, message):
        """The frames that answer one ClientMsg (a dict as json_format writes it)."""
        out = []
        for subscription in message.get("trade_subscriptions", []):
            out += self.snapshot(subscription)
        for request in message.get("order_requests", []):
            out += self.order_request(request)
        for request in message.get("information_requests", []):
            out += self.contract_metadata(request)
        return out

    def snapshot(self, subscription):
        statuses = [dict(copy.deepcopy(status), is_snapshot=True) for status in self.script["order_snapshot"]]
        for status in statuses:  # the desk works the snapshot's orders like its own
            self.orders[status["order_id"]] = {"chain": status["chain_order_id"], "order": copy.deepcopy(status["order"]),
                                               "filled": 0, "submitted": now_stamp()}
        completion = {"subscription_id": subscription.get("id", 0),
                      "subscription_scopes": subscription.get("subscription_scopes", [])}
        return [{"server_msg": {"order_statuses": statuses, "trade_snapshot_completions": [completion]}}]

    def order_request(self, request):
        reject = self.script["order_reject"]
        if reject:
            self.script["order_reject"] = None
            return [{"server_msg": {"order_request_rejects": [{
                "request_id": request.get("request_id", 0), "reject_code": reject.get("reject_code", 1),
                "details": {"text": reject.get("text", "")}}]}}]
        if "new_order" in request:
            return self.new_order(request["new_order"]["order"])
        if "modify_order" in request:
            return self.modify(request["modify_order"])
        if "cancel_order" in request:
            return self.cancel(request["cancel_order"])
        return []

    def status(self, order_id, code, **extra):
        entry = self.orders[order_id]
        entry["status"] = code
        qty = int(entry["order"].get("qty", {}).get("significand", 0))
        status = {"order_id": order_id, "chain_order_id": entry["chain"], "exec_order_id": "X-" + order_id,
                  "status": code, "account_id": entry["order"].get("account_id", 0), "entered_by_user": "sim-user",
                  "status_utc_timestamp": now_stamp(), "submission_utc_timestamp": entry["submitted"],
                  "fill_qty": {"significand": entry["filled"]}, "remaining_qty": {"significand": qty - entry["filled"]},
                  "order": copy.deepcopy(entry["order"]),
                  "contract_metadata": copy.deepcopy(self.script["order_status_metadata"])}
        status.update(extra)
        return {"server_msg": {"order_statuses": [status]}}

    def new_order(self, order):
        self.count += 1
        order_id = f"O{self.count}"
        self.orders[order_id] = {"chain": f"C{self.count}", "order": order, "filled": 0, "submitted": now_stamp()}
        frames = [self.status(order_id, IN_TRANSIT), self.status(order_id, WORKING)]
        fill = self.script["order_fill"]
        if fill:
            frames.append(self.fill(order_id, fill))
        return frames

    def fill(self, order_id, fill):
        entry = self.orders[order_id]
        qty = int(fill.get("qty", entry["order"].get("qty", {}).get("significand", 0)))
        entry["filled"] += qty
        trade = {"trade_id": "T-" + order_id, "contract_id": entry["order"].get("contract_id", 0),
                 "side": entry["order"].get("side", 1), "price_correct": fill.get("price_correct", 0),
                 "qty": {"significand": qty}, "trade_match_id": fill.get("trade_match_id", "M-" + order_id),
                 "trade_date": fill.get("trade_date", 20260105), "trade_utc_timestamp": now_stamp()}
        transaction = {"status": 11, "trans_id": self.count, "trades": [trade], "trans_utc_timestamp": now_stamp()}
        total = int(entry["order"].get("qty", {}).get("significand", 0))
        return self.status(order_id, FILLED if entry["filled"] >= total else 16, transaction_statuses=[transaction])

    def modify(self, modify):
        order_id = modify.get("order_id", "")
        if order_id not in self.orders:
            return []
        order = self.orders[order_id]["order"]
        order["cl_order_id"] = modify.get("cl_order_id", "")
        for field, target in (("scaled_limit_price", "scaled_limit_price"), ("scaled_stop_price", "scaled_stop_price"),
                              ("qty", "qty")):
            if field in modify:
                order[target] = modify[field]
        return [self.status(order_id, IN_MODIFY), self.status(order_id, WORKING)]

    def cancel(self, cancel):
        order_id = cancel.get("order_id", "")
        if order_id not in self.orders:
            return []
        self.orders[order_id]["order"]["cl_order_id"] = cancel.get("cl_order_id", "")
        return [self.status(order_id, IN_CANCEL), self.status(order_id, CANCELLED)]

    def contract_metadata(self, request):
        if "contract_metadata_request" not in request:
            return []
        contract_id = str(request["contract_metadata_request"].get("contract_id", 0))
        metadata = self.script["contract_metadata"].get(contract_id)
        if metadata is None:
            return []
        return [{"server_msg": {"information_reports": [{
            "id": request.get("id", 0), "status_code": 0,
            "contract_metadata_report": {"contract_metadata": metadata}}]}}]
