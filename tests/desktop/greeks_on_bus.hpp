#pragma once
// The greeks and surface commands through the program's command table on a NATS server of
// the test's own: a fake worker answers each price "sub" and "unsub" as the test sets and
// records its body; the products and contracts are each test's own.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/services/marketdata_services/window_market_data.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "tests/desktop/command_table_on_bus.hpp"
#include "tests/desktop/fake_adapter_worker.hpp"
#include "tests/desktop/fake_open_windows.hpp"

namespace vk_test {

using Bodies = std::vector<std::string>;
using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Contract;
using vozira_shared::nats::nats_payload::ostrel::Product;

inline const CallAnswer success = resolved(R"({"result":"success"})");

// A panel of window `window` in layout "dock1", as a page names it.
inline std::string window_source(std::string_view panel, std::string_view window = "main") {
    return R"({"kind":"window","source":")" + std::string(window) + R"(","primaryId":"dock1","subId":")" +
           std::string(panel) + R"("})";
}

// A price subscription action as the worker receives it.
inline std::string md_action(std::string_view kind, std::string_view source, std::string_view symbols) {
    return R"({"service":"vozira-kelvo","action":")" + std::string(kind) + R"(","source_id":")" + std::string(source) +
           R"(","symbols":)" + std::string(symbols) + "}";
}

inline Contract option_contract(std::string date, std::optional<std::string> expiry, std::optional<std::string> term,
                                OptionKind kind = OptionKind::call, double strike = 560) {
    return Contract{std::move(date), std::move(expiry), kind, strike, std::move(term), 0.02};
}

inline Product option_product(std::string exchange, std::string name, std::string underlying) {
    Product p;
    p.exchange_name = std::move(exchange);
    p.product_name = std::move(name);
    p.underlying_product_name = std::move(underlying);
    p.product_type = 2;
    return p;
}

enum class PriceAnswer { ok, refuse_underlyings, refuse_all };

class GreeksOnBus : protected WithFakeWindows, public CommandTableOnBus {
protected:
    GreeksOnBus() : CommandTableOnBus(open_windows) {}

    bool greeks_held(const std::string& contract) {
        return app.state().get<vozira_kelvo::state::MarketDataGreeksSubState>().is_subscribed(contract);
    }
    // The bodies the price worker got after the first `from`.
    Bodies sent(std::size_t from = 0) {
        auto bodies = prices.bodies();
        return {bodies.begin() + static_cast<std::ptrdiff_t>(std::min(from, bodies.size())), bodies.end()};
    }
    // The window's market data released as its close releases it; false when that did not
    // end in time. The whole release ends before the services it uses go with the case.
    bool release_window(const std::string& label) {
        using namespace vozira_kelvo::services::marketdata_services;
        const auto& services = app.state();
        const WindowMarketData market_data{services.get<MarketDataPriceService>(), services.get<MarketDataDomPriceService>(),
                                           services.get<MarketDataGreeksService>(), services.get<MarketDataSurfaceService>()};
        auto released = boost::asio::co_spawn(vozira_kelvo::app::async_runtime(),
                                              release_window_market_data(market_data, label), boost::asio::use_future);
        return released.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    // A price tick of `contract` as the price listener hands it on.
    void tick(std::string contract, double bid, double offer) {
        vozira_shared::nats::nats_payload::ostrel::MarketDataPriceEnvelope envelope;
        envelope.price.contract_id = std::move(contract);
        envelope.price.bid_price = bid;
        envelope.price.offer_price = offer;
        vozira_kelvo::services::marketdata_services::handle_market_data_price_tick(app, std::move(envelope));
    }
    // The payloads the pages got on `topic`, in order.
    std::vector<std::string> events_on(std::string_view topic) {
        std::vector<std::string> found;
        for (const auto& event : events.sent())
            if (event.topic == topic) found.push_back(event.payload);
        return found;
    }

    std::atomic<PriceAnswer> answer{PriceAnswer::ok};
    FakeWorker prices{server.url(), "broker.zelk.default.mktdata.subscribe.req",
                      [this](std::string_view body) -> std::optional<std::string> {
                          const bool refused = answer == PriceAnswer::refuse_all ||
                                               (answer == PriceAnswer::refuse_underlyings &&
                                                body.find(":underlying") != std::string_view::npos);
                          return refused ? refusal("MD1001") : std::string(plain_ack);
                      }};
};

}  // namespace vk_test
