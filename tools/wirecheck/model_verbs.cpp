/*
 * Runs the wire model's own operations on text taken from the command line. Two of the functions
 * hand an Outcome back for the caller to print, while run_validate prints for itself and returns
 * the exit status, because a refused contract yields an ApiError and not the ReadError an Outcome
 * carries.
 */
#include "tools/wirecheck/model_verbs.hpp"

#include <iostream>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace wirecheck {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;

Outcome read_price(std::string_view input) {
    auto event = ostrel::read_price_event(input);
    if (!event) return std::move(event).error();
    return json::write_text(*event);
}

Outcome normalize(std::string_view tick, std::string_view input) {
    auto size = json::read_text<double>(tick);
    // The tick is checked before the record, so when both are malformed only the tick is reported.
    if (!size) return json::ReadError{"TICK is not a number: " + size.error().full_text(), std::nullopt};
    auto price = json::read_text<ostrel::MarketDataPrice>(input);
    if (!price) return std::move(price).error();
    price->normalize_price_fields_to_tick_size(*size);
    return json::write_text(*price);
}

int run_validate(std::string_view code, std::string_view input) {
    auto value = json::parse(input);
    // A parse error is moved into the contract's result, so the single check below covers
    // malformed JSON as well as a value that does not read as a contract.
    auto contract = value ? json::read_value<ostrel::StrategyContract>(*value) : std::move(value).error();
    if (!contract) {
        std::cout << "error: " << contract.error().full_text() << '\n';
        return 1;
    }
    auto verdict = contract->validate(vozira_shared::error::ErrorCode::unchecked(code));
    std::cout << (verdict ? std::string("ok") : json::write_text(verdict.error())) << '\n';
    return verdict ? 0 : 1;
}

}  // namespace wirecheck
