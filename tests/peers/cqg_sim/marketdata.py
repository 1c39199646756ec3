"""The market-data side of the simulated CQG WebAPI server: symbol resolution from a table of candidates, and
subscriptions answered with their status and the frames scripted for their contract."""
import asyncio

DEFAULT_SCRIPT = {
    # Candidate -> its answer, each in a frame of its own, optionally "delay_s" later (other frames go meanwhile):
    #   {"contract_metadata": {...}}: resolved; add "deleted": true for an expired contract;
    #   {"status": 101, "text": "..."}: refused ("text" optional);
    #   {"open": true}: a report of the id that answers nothing; {"silent": true}: no report at all.
    # A candidate not in the table is refused with status 101 and no text.
    "candidates": {},
    # Contract id (as text) -> the status code of its subscriptions (default 0), and the frames sent after the
    # status of a subscription at level 3 or 4 (an unsubscription, level 0, is only recorded).
    "subscription_status": {},
    "on_subscribe": {},
}

REFUSED = {"status": 101}


class MarketData:
    def __init__(self, sim):
        self.sim = sim
        self.tasks = set()

    async def on_client_msg(self, ws, message):
        for request in message.information_requests:
            if request.HasField("symbol_resolution_request"):
                await self.answer_resolution(ws, request.id, request.symbol_resolution_request.symbol)
        for subscription in message.market_data_subscriptions:
            if subscription.level != 0:
                await self.answer_subscription(ws, subscription)

    async def answer_resolution(self, ws, request_id, candidate):
        answer = self.sim.script["candidates"].get(candidate, REFUSED)
        if answer.get("silent"):
            return
        if answer.get("status", 0) >= 100:
            report = {"id": request_id, "status_code": answer["status"]}
            if "text" in answer:
                report["text_message"] = answer["text"]
        elif answer.get("open"):
            report = {"id": request_id, "status_code": 0}
        else:
            resolution = {"contract_metadata": answer["contract_metadata"]}
            if "deleted" in answer:
                resolution["deleted"] = answer["deleted"]
            report = {"id": request_id, "status_code": 0, "symbol_resolution_report": resolution}
        frames = [{"server_msg": {"information_reports": [report]}}]
        if "delay_s" in answer:
            self.later(ws, [{"delay_s": answer["delay_s"]}] + frames)
        else:
            await self.sim.send(ws, frames)

    async def answer_subscription(self, ws, subscription):
        contract = str(subscription.contract_id)
        status = {"contract_id": subscription.contract_id, "request_id": subscription.request_id,
                  "status_code": self.sim.script["subscription_status"].get(contract, 0)}
        frames = [{"server_msg": {"market_data_subscription_statuses": [status]}}]
        await self.sim.send(ws, frames + self.sim.script["on_subscribe"].get(contract, []))

    def later(self, ws, frames):
        task = asyncio.get_running_loop().create_task(self.sim.send(ws, frames))
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)
