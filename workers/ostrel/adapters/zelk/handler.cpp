/*
 * Dispatches broker messages to the handler registered for their subject. make_zelk_handler builds
 * the route table once, and the coroutine lambda it returns logs each message, scans the routes in
 * order and awaits the first one whose subject equals the message's. A message that matches no
 * route gets the shared unhandled-subject answer. Handlers that return their result directly are
 * wrapped in small coroutines, so that every route fits the one Handle signature.
 */
#include "workers/ostrel/adapters/zelk/handler.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/common_requests.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_contracts.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_enum_mappings.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_product.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/contract_changes.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/contract_list.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/request_handlers.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_conn_status.hpp"

namespace ostrel::adapters::zelk {

namespace asio = boost::asio;
namespace metadata = restful_events::metadata;
namespace strategy = restful_events::strategy;
using vozira_shared::nats::BrokerSubjects;

namespace {

constexpr vozira_shared::utils::Logger router_log{"ostrel::adapters::zelk::handler"};

using Handle = std::function<asio::awaitable<service::HandlerResult>(service::NatsClient, service::NatsMessage)>;

// Binds one subject to its handler. The subject is compared as a whole string, so a wildcard in it
// would not match as one. Without a routing line, the two general log lines are still written.
struct Route {
    std::string subject;
    std::optional<std::string> routing_line;  // logged before the handler runs
    Handle handle;
};

// The identity only feeds the log fields and plays no part in choosing a route.
struct Router {
    RouterIdentity identity;
    std::vector<Route> routes;  // compared in this order
};

// Order matters only if two subjects are equal, when the earlier route wins. The subject strings
// are computed here and kept, so different subjects need a new handler.
std::vector<Route> routes_of(const BrokerSubjects& s, restful_events::login::SessionStarter start_session) {
    // The client and message are taken by value, so they live in the coroutine's frame until it
    // ends. The lambda captures nothing, since captures would stay in the lambda object rather
    // than in that frame.
    auto ready = [](service::NatsClient client, service::NatsMessage message) -> asio::awaitable<service::HandlerResult> {
        co_return answer_ready_probe(client, message, "zelk");
    };
    auto status = [](service::NatsClient client, service::NatsMessage message) -> asio::awaitable<service::HandlerResult> {
        co_return answer_conn_status_query(client, message, "ZELK");
    };
    // Not a coroutine itself: it passes on the awaitable of handle_message. `start_session` stays
    // in the closure and is handed over without a move, so the next login still finds it.
    auto login = [start_session](service::NatsClient client, service::NatsMessage message) {
        return restful_events::login::handle_message(std::move(client), std::move(message), start_session);
    };
    auto endpoints = [](service::NatsClient client, service::NatsMessage message) -> asio::awaitable<service::HandlerResult> {
        co_return handle_endpoints_update(client, message);
    };
    return {
        {s.sys_ready(), std::nullopt, ready},
        {s.ws_conn_status_query(), std::nullopt, status},
        {s.auth_login(), "routing zelk auth_login message", login},
        {s.product_list(), "routing zelk product_list message", metadata::get_product::handle_message},
        {s.contract_list(), std::nullopt, metadata::get_contracts::handle_message},
        {s.enum_mappings(), std::nullopt, metadata::get_enum_mappings::handle_message},
        {s.strategy_contract_list(), "routing zelk strategy contract_list message", strategy::handle_list},
        {s.strategy_contract_create(), "routing zelk strategy contract_create message", strategy::handle_create},
        {s.strategy_contract_update(), "routing zelk strategy contract_update message", strategy::handle_update},
        {s.strategy_contract_delete(), "routing zelk strategy contract_delete message", strategy::handle_delete},
        {s.config_endpoints_update(), "routing zelk endpoints update message", endpoints},
        {s.market_data_subscribe(), "routing zelk market_data_subscribe message", market_data::handle_message},
        {s.market_data_dom_subscribe(), "routing zelk market_data_dom_subscribe message",
         market_data_dom::handle_message},
        {s.order_outright_ops(), "routing zelk outright_order_ops message", outright_order_ops::handle_message},
        {s.order_strategy_ops(), "routing zelk strategy_order_ops message", strategy_order_ops::handle_message},
    };
}

}  // namespace

service::MessageHandler make_zelk_handler(const BrokerSubjects& subjects, RouterIdentity identity,
                                          restful_events::login::SessionStarter start_session) {
    // Copies of the returned handler share this one table, and being const it can be read by
    // several messages in progress without being changed by them.
    auto router = std::make_shared<const Router>(
        Router{identity, routes_of(subjects, std::move(start_session))});
    // `router` belongs to the lambda object and not to the coroutine's frame, so the handler must
    // outlive the awaitables it has returned; the route being awaited is reached through it as
    // well.
    return [router](service::NatsClient client, service::NatsMessage message) -> asio::awaitable<service::HandlerResult> {
        std::string subject(message.subject());
        router_log.info("zelk handler invoked: subject=" + subject +
                        ", has_reply=" + (message.reply().empty() ? "false" : "true"));
        router_log.info("zelk adapter received message", {{"subject", subject},
                                                          {"ostrel", router->identity.ostrel},
                                                          {"broker_instance", router->identity.broker_instance}});
        for (const auto& route : router->routes) {
            if (route.subject != subject) continue;
            if (route.routing_line) router_log.info(*route.routing_line);
            // Moving both arguments inside the loop is sound because a match ends in co_return on
            // the next line. The fallback after the loop is therefore reached only with `client`
            // and `message` still intact.
            auto handled = co_await route.handle(std::move(client), std::move(message));
            co_return handled;
        }
        co_return service::answer_unhandled_subject(client, message);
    };
}

}  // namespace ostrel::adapters::zelk
