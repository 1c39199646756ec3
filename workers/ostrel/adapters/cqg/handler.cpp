/*
 * Routes the messages a CQG worker receives by comparing each subject, as an exact string, with
 * nine subjects computed when the handler is made. The first equal one decides: three are answered
 * by plain calls that finish without suspending, while the other six take over the message and are
 * awaited. The strings and names move into the returned closure, but the logon services stay with
 * the caller and are shared by reference.
 */
#include "workers/ostrel/adapters/cqg/handler.hpp"

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/common_requests.hpp"
#include "workers/ostrel/adapters/cqg/session/requests.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger handler_log{"ostrel::adapters::cqg::handler"};

// The subjects, built once, in the order a message's subject is compared with them.
struct CqgSubjects {
    std::string ready, login, product_list, contract_list, market_data, market_data_dom, outright_order, endpoints,
        status_query;
};

}  // namespace

service::MessageHandler make_cqg_handler(const vozira_shared::nats::BrokerSubjects& subjects, std::string ostrel,
                                         std::string broker_instance, const LogonServices& services) {
    // Filled by position, so this order must match the members of `CqgSubjects`: all nine are
    // strings, and two swapped ones would still compile and send requests to the wrong function.
    CqgSubjects s{subjects.sys_ready(),
                  subjects.auth_login(),
                  subjects.product_list(),
                  subjects.contract_list(),
                  subjects.market_data_subscribe(),
                  subjects.market_data_dom_subscribe(),
                  subjects.order_outright_ops(),
                  subjects.config_endpoints_update(),
                  subjects.ws_conn_status_query()};
    // The coroutine reads its captures through the closure, not from its own frame, so the
    // returned handler must outlive each call still running.
    return [s = std::move(s), ostrel = std::move(ostrel), instance = std::move(broker_instance), &services](
               service::NatsClient client, service::NatsMessage message) -> boost::asio::awaitable<service::HandlerResult> {
        const std::string subject(message.subject());
        handler_log.info("cqg adapter received message",
                         {{"subject", subject}, {"ostrel", ostrel}, {"broker_instance", instance}});
        if (subject == s.ready) co_return answer_ready_probe(client, message, "cqg");
        if (subject == s.login) co_return co_await handle_login_message(client, std::move(message), instance, services);
        if (subject == s.product_list) co_return co_await handle_product_list_message(client, std::move(message), instance);
        if (subject == s.contract_list) co_return co_await handle_contract_list_message(client, std::move(message), instance);
        if (subject == s.market_data) co_return co_await handle_market_data_message(client, std::move(message), instance);
        if (subject == s.market_data_dom) co_return co_await handle_market_data_dom_message(client, std::move(message), instance);
        if (subject == s.outright_order) co_return co_await handle_outright_order_message(client, std::move(message), instance);
        if (subject == s.endpoints) co_return handle_endpoints_update(client, message);
        if (subject == s.status_query) co_return answer_conn_status_query(client, message, "CQG");
        handler_log.warn("unhandled CQG message received on subject: " + subject);
        // An unknown subject is only logged; the caller gets `std::monostate`, not an error.
        co_return std::monostate{};
    };
}

}  // namespace ostrel::adapters::cqg
