#pragma once
// The price and depth subscriptions at the worker that serves market data: each change of
// a subscription state that makes a symbol's count cross zero becomes one request
// (MarketDataSubAction) on the worker's subscription subject, and a window's clean-up
// sends one "reset" per source it dropped. MarketDataPriceService and
// MarketDataDomPriceService are the same service on their own state, subject and codes.
//
// Each request carries the key the worker holds the symbols under (see
// market_data_subscriptions.hpp): a "sub" the source whose subscription came first, an
// "unsub" the symbol's owner. A window's clean-up first hands what its sources owned and
// others hold over to one of them, then resets.
//
// A "sub" that fails is taken back for the source that sent it, so the symbol is not left
// counted without a subscription at the worker: what another source took meanwhile is
// subscribed again under that source's key, and after a time-out (the worker may have
// subscribed) a best-effort "unsub" follows. Failed "unsub" and "reset" requests leave the
// counts as they are: the next first holder sends a new "sub".

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/broker_services/mode_worker.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/market_data_subscriptions.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::marketdata_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice;
using vozira_shared::nats::nats_payload::ostrel::MarketDataSubAction;
using Done = Result<std::monostate, ApiError>;
using broker_services::ModeWorker;

// The desktop program's client name in every market-data action: the worker files a
// subscription under it and the source key together.
inline constexpr std::string_view market_data_client_name = "vozira-kelvo";

// What tells the price and the depth subscriptions apart at the worker.
struct SubscriptionRoute {
    std::string (vozira_shared::nats::BrokerSubjects::*subject)() const;
    vozira_shared::error::ErrorCode request_code;  // sending, or no reply in time
    vozira_shared::error::ErrorCode decode_code;   // a reply that cannot be read
};

class MarketDataSubscriptionService {
public:
    MarketDataSubscriptionService(state::MarketDataSubscriptions& subscriptions, const ModeWorker& worker,
                                  SubscriptionRoute route)
        : subscriptions_(subscriptions), worker_(worker), route_(route) {}

    // One request to the worker of the moment: success on its positive acknowledgement,
    // its own error on a negative one.
    boost::asio::awaitable<Done> send_action(MarketDataSubAction action) const;
    boost::asio::awaitable<Done> subscribe_symbols(domain::marketdata_dm::MarketDataSourceId source,
                                                   std::vector<std::string> symbols) const;
    boost::asio::awaitable<Done> unsubscribe_symbols(domain::marketdata_dm::MarketDataSourceId source,
                                                     std::vector<std::string> symbols) const;
    // Hidden: the symbols only this source held are released; visible: nothing is sent.
    boost::asio::awaitable<Done> set_visibility(domain::marketdata_dm::MarketDataSourceId source, bool visible) const;
    // The window's sources dropped, what they owned and others hold handed over, then one
    // "reset" each, in turn; the first failed reset ends them and is returned (the sources
    // are gone from the state all the same).
    boost::asio::awaitable<Done> clear_window_sources(std::string label) const;
    // The broker refused the contracts after the worker took them: every source lets go of
    // them and the worker forgets them (an "unsub" under each owner key; the first failure
    // ends them), so that the next source to hold one asks the broker again.
    boost::asio::awaitable<Done> release_refused(std::vector<std::string> symbols) const;

private:
    // A failed request, and whether the worker may have carried it out (no reply in time).
    using Failure = vozira_shared::nats::AckFailure;
    using Sent = Result<std::monostate, Failure>;

    // The worker's client and subscription subject of the moment.
    struct Target {
        vozira_shared::nats::NatsClient client;
        std::string subject;
    };
    Result<Target, ApiError> target() const;
    boost::asio::awaitable<Sent> send(const MarketDataSubAction& action) const;
    boost::asio::awaitable<Sent> request(const Target& target, const MarketDataSubAction& action) const;
    // A "sub" for the source's symbols; when it fails, taken back as the header says.
    boost::asio::awaitable<Done> subscribe_or_revoke(std::string source_id, std::vector<std::string> symbols) const;
    // A "sub" under each new owner; failures are logged.
    boost::asio::awaitable<void> hand_over(std::vector<state::SymbolRequest> handovers) const;
    // An "unsub" under each owner key; the first failure ends them.
    boost::asio::awaitable<Done> release(std::vector<state::SymbolRequest> releases) const;

    state::MarketDataSubscriptions& subscriptions_;
    const ModeWorker& worker_;
    SubscriptionRoute route_;
};

// Prices: MD2003/MD2004 on the worker's market-data subscription subject.
class MarketDataPriceService : public MarketDataSubscriptionService {
public:
    MarketDataPriceService(state::MarketDataSubscriptions& subscriptions, const ModeWorker& worker);
};

// Depth: MD2103/MD2104 on the worker's depth subscription subject, and the depth books of
// the contracts held.
class MarketDataDomPriceService : public MarketDataSubscriptionService {
public:
    MarketDataDomPriceService(state::MarketDataSubscriptions& subscriptions, const ModeWorker& worker,
                              state::MarketDataDomBookState& books);

    // Called inline by the depth listener of its subject. The receive time stamped, a tick
    // of a contract no source holds changes nothing and emits nothing; any other is applied
    // to the contract's book, whose whole is emitted.
    void handle_dom_tick(app::AppHandle& app, MarketDataDomPrice tick) const;
    // The book of a contract some source holds, as last emitted; nothing otherwise.
    std::optional<MarketDataDomPrice> snapshot(const std::string& contract_id) const;

private:
    const state::MarketDataSubscriptions& holders_;
    state::MarketDataDomBookState& books_;
};

}  // namespace vozira_kelvo::services::marketdata_services

namespace vozira_kelvo::services::marketdata_services {

// The depth listeners' handler: the registered MarketDataDomPriceService handles the tick.
void handle_market_data_dom_tick(app::AppHandle& app, MarketDataDomPrice tick);

// The contracts a broker's refusal of a subscription names: those of an MDS0001 error
// ("unknown contracts: " and the ids separated by commas); none for any other error.
std::vector<std::string> refused_contracts(const ApiError& error);

// The contracts of a broker's refusal released by the price and the depth subscriptions,
// in a task of the runtime's; a failure is logged.
void release_refused_contracts(app::AppHandle& app, const ApiError& error);

}  // namespace vozira_kelvo::services::marketdata_services
