/*
 * Builds one record from constants and random draws; the caller's generator advances with each
 * call, so successive records differ while an equal seed and call order repeat them within one
 * standard library.
 */
#pragma once
// A price update with every member present, its prices drawn around 5000 by `rng`: the
// heaviest record the price benchmarks read and write.

#include <random>
#include <string>

#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace vk_bench {

inline vozira_shared::nats::nats_payload::ostrel::MarketDataPrice full_price(std::string contract_id,
                                                                            std::mt19937_64& rng) {
    std::uniform_int_distribution<int> cents(-5000, 5000);
    // Draws whole cents, so a price lands within 50.00 of its base: a draw of -1234 on 5000 gives
    // 4987.66.
    auto near = [&](double base) { return base + cents(rng) / 100.0; };
    vozira_shared::nats::nats_payload::ostrel::MarketDataPrice p;
    p.contract_id = std::move(contract_id);
    p.latency.zelk_received_ms = 1736900000123;
    p.latency.sent_to_nats_ms = 1736900000125;
    p.last_price = near(5000);
    p.change = near(0);
    p.volume = 1234567;
    p.last_vol = 3;
    p.bid_price = near(5000);
    p.offer_price = near(5000);
    p.bid_volume = 40;
    p.offer_volume = 35;
    p.open = near(5000);
    p.close = near(5000);
    // High spans 5000 to 5100 and low 4900 to 5000, so low never exceeds high.
    p.high = near(5050);
    p.low = near(4950);
    // Fixed limits that enclose every price drawn above.
    p.limit_up = 5400.0;
    p.limit_down = 4600.0;
    p.prev_settlement = near(5000);
    p.settlement = near(5000);
    p.open_interest = 2500000;
    p.trading_day = "20250315";
    p.timestamp = "2025-03-15T14:30:00.123Z";
    p.instrument_status_value = 2;
    p.instrument_status = true;
    return p;
}

}  // namespace vk_bench
