/*
 * Carries out the create, update and delete requests for strategy contracts through one shared
 * path. Each handler describes its change in a static Change object and passes it to
 * handle_change, which lets answer_request run post_change. That function builds the body, sends
 * the POST and, on success, returns part of the request itself as the reply's data. The Change
 * objects are passed on by reference, so they must outlive the coroutines using them.
 */
#include "workers/ostrel/adapters/zelk/restful_events/strategy/contract_changes.hpp"

#include <functional>

#include "workers/ostrel/adapters/zelk/request_flow.hpp"
#include "workers/ostrel/adapters/zelk/rest_call.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/payload.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/strategy_log.hpp"

namespace ostrel::adapters::zelk::restful_events::strategy {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using service::ApiError;
using vozira_shared::error::ErrorCode;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractCreateRequest;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractDeleteRequest;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractUpdateRequest;

namespace {

// One kind of change: its texts, the path and body of its POST, the log line of the
// result, and the request member echoed as the reply's data.
template <class Request, class Echo>
struct Change {
    RequestTexts texts;
    // Relative to the trade endpoint that post_change receives.
    std::string path;
    std::string result_line;
    // Turns the whole request into the JSON text of the POST, so each kind can choose its own
    // payload type.
    std::function<std::string(const Request&)> body;
    // A pointer to member, so Echo must be that member's exact type: a StrategyContract for create
    // and update, a list of strings for delete.
    Echo Request::*echo;
};

// The texts of the change named by `verb` ("create", "update", "delete").
RequestTexts change_texts(ErrorCode code, const std::string& verb, std::string failure_warning) {
    // The one code marks the invalid payload, the missing endpoint and the failed send alike, so
    // the texts tell these cases apart. With "update", for example, the first text becomes
    // "strategy contract update".
    return RequestTexts{
        "strategy contract " + verb,
        strategy_log,
        "received invalid strategy contract " + verb + " payload",
        ApiError::from_code(code).with_msg("invalid strategy contract " + verb + " payload"),
        "no trade endpoint configured for strategy contract " + verb,
        ApiError::from_code(code).with_msg("no trade endpoint configured for ostrel"),
        code,
        std::move(failure_warning),
        "Failed to send strategy contract " + verb + " response",
        code,
        std::nullopt,
    };
}

// Sends one change and gives back the echoed member; a failed POST returns its error before
// anything is logged or echoed.
template <class Request, class Echo>
asio::awaitable<Result<Echo, ApiError>> post_change(const Change<Request, Echo>& change, NetworkEndpoint endpoint,
                                                    Request request) {
    // The body is made in its own step because it reads the request, while the call below moves
    // the token out of it; argument order within one call would not be fixed.
    std::string body = change.body(request);
    auto document = co_await authorized_post(std::move(endpoint), change.path, std::move(request.token), std::move(body),
                                             change.texts.send_code);
    if (!document) co_return std::move(document).error();
    // The back-end's result goes to the log only and has no part in the reply.
    strategy_log.info(change.result_line, {{"result", json::write_text(document->member_value("result"))}});
    // Moving the token left the other members whole, so the echoed one can still be moved out
    // here. For create this expression is request.strategy_contract.
    co_return std::move(request.*change.echo);
}

template <class Request, class Echo>
asio::awaitable<service::HandlerResult> handle_change(service::NatsClient client, service::NatsMessage message,
                                                      const Change<Request, Echo>& change) {
    // Captures the change by reference, which holds because the handlers below pass static
    // objects.
    auto post = [&change](NetworkEndpoint endpoint, Request request) {
        return post_change(change, std::move(endpoint), std::move(request));
    };
    // Awaited here, so the callback and the change it refers to stay alive until the answer is
    // complete.
    auto handled = co_await answer_request<Request, Echo>(std::move(client), std::move(message), change.texts, post);
    co_return handled;
}

}  // namespace

asio::awaitable<service::HandlerResult> handle_create(service::NatsClient client, service::NatsMessage message) {
    static const Change<StrategyContractCreateRequest, StrategyContract> create{
        change_texts("ST0002", "create", "creating strategy contract failed"),
        "/user/strategy/contract/create",
        "zelk strategy contract create result",
        [](const StrategyContractCreateRequest& r) { return json::write_text(to_zelk_payload(r.strategy_contract)); },
        &StrategyContractCreateRequest::strategy_contract,
    };
    auto handled = co_await handle_change(std::move(client), std::move(message), create);
    co_return handled;
}

asio::awaitable<service::HandlerResult> handle_update(service::NatsClient client, service::NatsMessage message) {
    static const Change<StrategyContractUpdateRequest, StrategyContract> update{
        change_texts("ST0003", "update", "updating strategy contract failed"),
        "/user/strategy/contract/update",
        "zelk strategy contract update result",
        [](const StrategyContractUpdateRequest& r) {
            // The original name and date travel beside the modified contract, which carries its
            // own name and date and may differ in both.
            return json::write_text(UpdatePayload{r.original_contract_name, r.original_contract_date,
                                                  to_zelk_payload(r.modified_strategy_contract)});
        },
        &StrategyContractUpdateRequest::modified_strategy_contract,
    };
    auto handled = co_await handle_change(std::move(client), std::move(message), update);
    co_return handled;
}

asio::awaitable<service::HandlerResult> handle_delete(service::NatsClient client, service::NatsMessage message) {
    // Echoes the requested names, so the reply repeats what was asked for and not what the
    // back-end reports as deleted.
    static const Change<StrategyContractDeleteRequest, std::vector<std::string>> remove{
        change_texts("ST0004", "delete", "deleting strategy contracts failed"),
        "/user/strategy/contract/delete",
        "zelk strategy contract delete result",
        [](const StrategyContractDeleteRequest& r) { return json::write_text(DeletePayload{r.strategy_contracts}); },
        &StrategyContractDeleteRequest::strategy_contracts,
    };
    auto handled = co_await handle_change(std::move(client), std::move(message), remove);
    co_return handled;
}

}  // namespace ostrel::adapters::zelk::restful_events::strategy
