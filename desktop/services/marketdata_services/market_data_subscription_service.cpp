/*
 * Turns changes of a counted subscription state into acknowledged requests to the market-data
 * worker and keeps the two in step when a request fails. The subscribe, unsubscribe, visibility
 * and clean-up paths change the state first and send only what it hands back, so a change that
 * matters to no one else costs no request. A failed "sub" loops between subscribe_or_revoke and
 * hand_over until a holder succeeds or none is left. The same state decides which depth ticks
 * reach the books, and a broker's refusal, read out of its error text, ends in releases on both
 * the price and the depth service.
 */
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "desktop/app/async_runtime.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "shared/json/value.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::marketdata_services {

namespace asio = boost::asio;
using domain::marketdata_dm::MarketDataSourceId;
using vozira_shared::nats::BrokerSubjects;
using vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind;

namespace {

constexpr vozira_shared::utils::Logger subscription_log{
    "vozira_kelvo::services::marketdata_services::market_data_subscription_service"};

// Source and symbols come in by value, so a caller moves what it is done with and copies what it
// needs again, as subscribe_or_revoke does for its revocation.
MarketDataSubAction action_of(MarketDataActionKind kind, std::string source_id, std::vector<std::string> symbols) {
    return {std::string(market_data_client_name), kind, std::move(source_id), std::move(symbols)};
}

}  // namespace

// Resolved afresh at each call rather than stored, so requests follow the worker when it changes.
// The route holds a pointer to a member function, which is how one body yields the price subject
// for one service and the depth subject for the other.
Result<MarketDataSubscriptionService::Target, ApiError> MarketDataSubscriptionService::target() const {
    auto subjects = worker_.resolve_subjects();
    if (!subjects) return std::move(subjects).error();
    auto client = worker_.client();
    if (!client) return std::move(client).error();
    return Target{std::move(client).value(), ((*subjects).*route_.subject)()};
}

asio::awaitable<MarketDataSubscriptionService::Sent> MarketDataSubscriptionService::request(
    const Target& target, const MarketDataSubAction& action) const {
    auto ack = co_await vozira_shared::nats::request_ack_outcome<vozira_shared::json::JsonValue>(
        target.client, target.subject, action, route_.request_code, route_.decode_code);
    // The unknown outcome travels beside the error because subscribe_or_revoke needs it to choose
    // whether an "unsub" must follow.
    if (!ack) co_return Failure{std::move(ack.error().error), ack.error().outcome_unknown};
    co_return std::monostate{};
}

asio::awaitable<MarketDataSubscriptionService::Sent> MarketDataSubscriptionService::send(
    const MarketDataSubAction& action) const {
    auto to = target();
    // Nothing has been sent at this point, so only the error is filled in.
    if (!to) co_return Failure{std::move(to).error()};
    co_return co_await request(*to, action);
}

// The action is taken by value and lives in this coroutine's frame, since send and request hold it
// by reference while they are suspended.
asio::awaitable<Done> MarketDataSubscriptionService::send_action(MarketDataSubAction action) const {
    auto sent = co_await send(action);
    if (!sent) co_return std::move(sent.error().error);
    co_return std::monostate{};
}

// Expects the symbols to be counted for the source already. On failure it calls hand_over, which
// calls back here for each new owner. Success means that this source's own "sub" was acknowledged;
// a handover that works out does not turn the failure into a success.
asio::awaitable<Done> MarketDataSubscriptionService::subscribe_or_revoke(std::string source_id,
                                                                         std::vector<std::string> symbols) const {
    const auto action = action_of(MarketDataActionKind::sub, source_id, symbols);
    auto sent = co_await send(action);
    if (sent) co_return std::monostate{};
    // The state is asked only now, after the wait, because other sources may have taken or dropped
    // the symbols while the request was under way.
    auto revoked = subscriptions_.revoke_failed_sub(source_id, symbols);
    // With a known outcome the worker did not carry out the "sub", so there is nothing to undo
    // there. Only a missing reply calls for the "unsub", under the same key the "sub" used.
    if (sent.error().outcome_unknown && !revoked.released.empty()) {
        const auto unsub = action_of(MarketDataActionKind::unsub, source_id, std::move(revoked.released));
        if (auto undone = co_await send(unsub); !undone)
            subscription_log.warn("the release after an unanswered subscription failed",
                                  {{"source_id", source_id}, {"error", undone.error().error.display_text()}});
    }
    // Runs after the "unsub", so the failed key is settled before another source subscribes under
    // its own.
    co_await hand_over(std::move(revoked.handovers));
    co_return std::move(sent.error().error);
}

// Handovers run one after the other, and a failed one does not stop those behind it, unlike in
// release. Callers get no result, so the log is the only trace of a failure.
asio::awaitable<void> MarketDataSubscriptionService::hand_over(std::vector<state::SymbolRequest> handovers) const {
    // A failed handover takes that holder back in turn, so this ends.
    for (auto& handover : handovers)
        if (auto taken = co_await subscribe_or_revoke(std::move(handover.source_id), std::move(handover.symbols));
            !taken)
            subscription_log.warn("subscribing for a symbol's new owner failed", {{"error", taken.error().display_text()}});
}

// The state has already let go of these symbols when this runs. An empty list succeeds without
// looking up a worker, and after a failure the remaining requests are not sent.
asio::awaitable<Done> MarketDataSubscriptionService::release(std::vector<state::SymbolRequest> releases) const {
    for (auto& release : releases) {
        const auto action = action_of(MarketDataActionKind::unsub, std::move(release.source_id), std::move(release.symbols));
        if (auto sent = co_await send_action(action); !sent) co_return sent;
    }
    co_return std::monostate{};
}

asio::awaitable<Done> MarketDataSubscriptionService::subscribe_symbols(MarketDataSourceId source,
                                                                       std::vector<std::string> symbols) const {
    // Counted before the first suspension, so a second source asking meanwhile finds the symbol
    // held. If X is held already and a source asks for X and Y, only Y comes back to be
    // subscribed.
    auto delta = subscriptions_.add_symbols(source, symbols);
    if (!delta) co_return std::move(delta).error();
    if (delta->subscribe.empty()) co_return std::monostate{};
    co_return co_await subscribe_or_revoke(std::move(delta->source_id), std::move(delta->subscribe));
}

asio::awaitable<Done> MarketDataSubscriptionService::unsubscribe_symbols(MarketDataSourceId source,
                                                                         std::vector<std::string> symbols) const {
    // The delta lists requests by owner key, not by the source that left: symbols owned by two
    // sources give two "unsub" requests.
    auto delta = subscriptions_.remove_symbols(source, symbols);
    if (!delta) co_return std::move(delta).error();
    co_return co_await release(std::move(delta->unsubscribe));
}

asio::awaitable<Done> MarketDataSubscriptionService::set_visibility(MarketDataSourceId source, bool visible) const {
    // Showing and hiding share one path, as an empty release list is a plain success.
    auto delta = subscriptions_.set_visible(source, visible);
    if (!delta) co_return std::move(delta).error();
    co_return co_await release(std::move(delta->unsubscribe));
}

asio::awaitable<Done> MarketDataSubscriptionService::clear_window_sources(std::string label) const {
    auto clearance = subscriptions_.clear_window_sources(label);
    // A window without sources succeeds here, even when no worker can be reached.
    if (clearance.dropped.empty()) co_return std::monostate{};
    // Taken over before the resets, so the worker never drops what another panel shows.
    co_await hand_over(std::move(clearance.handovers));
    // A failed release returns before any reset goes out, whereas failed handovers were only
    // logged.
    if (auto released = co_await release(std::move(clearance.released)); !released) co_return released;
    // One target serves all the resets, while the handovers and releases above look theirs up for
    // each request.
    auto to = target();
    if (!to) co_return std::move(to).error();
    for (const auto& source_id : clearance.dropped) {
        // A reset names no symbols: it concerns the whole source.
        const auto reset = action_of(MarketDataActionKind::reset, source_id, {});
        if (auto sent = co_await request(*to, reset); !sent) co_return std::move(sent.error().error);
    }
    co_return std::monostate{};
}

MarketDataPriceService::MarketDataPriceService(state::MarketDataSubscriptions& subscriptions,
                                               const ModeWorker& worker)
    : MarketDataSubscriptionService(subscriptions, worker, {&BrokerSubjects::market_data_subscribe, "MD2003", "MD2004"}) {}

// holders_ and the base's private subscriptions_ refer to the same state, so a tick is judged by
// the very counts that the subscribe and unsubscribe calls change.
MarketDataDomPriceService::MarketDataDomPriceService(state::MarketDataSubscriptions& subscriptions,
                                                     const ModeWorker& worker, state::MarketDataDomBookState& books)
    : MarketDataSubscriptionService(subscriptions, worker,
                                    {&BrokerSubjects::market_data_dom_subscribe, "MD2103", "MD2104"}),
      holders_(subscriptions),
      books_(books) {}

void MarketDataDomPriceService::handle_dom_tick(app::AppHandle& app, MarketDataDomPrice tick) const {
    // Stamped before anything else, so the time spent on applying the tick to its book is not
    // counted as transit.
    tick.latency.backend_received_ms = vozira_shared::utils::now_millis();
    if (holders_.holders(tick.contract_id) == 0) return;
    outbound_events::EmitMarketDataDomPriceManager::emit_dom(app, books_.apply(std::move(tick)));
}

std::optional<MarketDataDomPrice> MarketDataDomPriceService::snapshot(const std::string& contract_id) const {
    // A book that a tick racing its contract's release left behind is no book.
    if (holders_.holders(contract_id) == 0) return std::nullopt;
    return books_.snapshot(contract_id);
}

void handle_market_data_dom_tick(app::AppHandle& app, MarketDataDomPrice tick) {
    app.state().get<MarketDataDomPriceService>().handle_dom_tick(app, std::move(tick));
}

// The state drops the contracts before the first suspension; the worker is told afterwards.
asio::awaitable<Done> MarketDataSubscriptionService::release_refused(std::vector<std::string> symbols) const {
    auto releases = subscriptions_.drop_refused(symbols);
    co_return co_await release(std::move(releases));
}

// Walks the list after the prefix, which may stand anywhere in the message. For "A,,B" it takes
// "A", skips the blank piece and ends with "B".
std::vector<std::string> refused_contracts(const ApiError& error) {
    constexpr std::string_view prefix = "unknown contracts:";
    std::vector<std::string> contracts;
    if (error.error_code != "MDS0001") return contracts;
    const auto at = error.error_msg.find(prefix);
    if (at == std::string::npos) return contracts;
    std::string_view rest = std::string_view(error.error_msg).substr(at + prefix.size());
    while (!rest.empty()) {
        // Without a further comma find gives npos, which the minimum turns into the length of the
        // rest, so the last id is taken too.
        const auto comma = std::min(rest.find(','), rest.size());
        if (auto id = vozira_shared::utils::non_blank(rest.substr(0, comma))) contracts.push_back(std::move(*id));
        // Steps over the comma as well, but not past the end, which remove_prefix does not allow:
        // for a last piece "B" it removes 1, not 2.
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return contracts;
}

namespace {

// The error does not say which service subscribed, so both are asked, and a failure of one does
// not spare the other. The services are held by reference and must outlive this detached task; the
// contracts are its own copy.
asio::awaitable<void> release_refused_in(const MarketDataSubscriptionService& prices,
                                         const MarketDataSubscriptionService& depth, std::vector<std::string> contracts) {
    for (const auto* service : {&prices, &depth})
        if (auto released = co_await service->release_refused(contracts); !released)
            subscription_log.warn("releasing refused subscriptions at the worker failed",
                                  {{"error", released.error().display_text()}});
}

}  // namespace

void release_refused_contracts(app::AppHandle& app, const ApiError& error) {
    auto contracts = refused_contracts(error);
    // Errors that name no contracts end here, so a caller can pass on any error without sorting it
    // first.
    if (contracts.empty()) return;
    subscription_log.info("the broker refused subscriptions; released", {{"contracts", error.error_msg}});
    // Returns before the releases are done. The task keeps neither the error nor the handle, only
    // the two services and the ids.
    asio::co_spawn(app::async_runtime(),
                   release_refused_in(app.state().get<MarketDataPriceService>(),
                                      app.state().get<MarketDataDomPriceService>(), std::move(contracts)),
                   asio::detached);
}

}  // namespace vozira_kelvo::services::marketdata_services
