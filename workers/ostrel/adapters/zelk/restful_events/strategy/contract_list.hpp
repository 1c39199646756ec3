#pragma once
// The strategy-contract list: the back-end's list, whatever the style of its keys
// (ContractName, contractDate, price-formula, Tick Size …), as wire-model contracts.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "shared/json/value.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk::restful_events::strategy {

using vozira_shared::json::JsonValue;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

// The list of a result: the result itself when it is an array, the value of
// "StrategyContracts" of an object (an empty list when absent), else an empty list.
JsonValue strategy_contracts_value(const JsonValue& result);

// Every key normalised at every depth; of keys that normalise alike, the value of the one
// last in byte order stays.
JsonValue normalize_json_keys(const JsonValue& value);

// snake_case: separators (" ", "-", "_") as one "_", "_" before a capital that follows a
// small letter or digit, no "_" at either end. "LegID" -> "leg_id", "HTTPCode" -> "httpcode".
std::string normalize_key(std::string_view key);

// "[a, b]" of the first object (through arrays), "[]" for an empty array, "<non-object>".
std::string describe_value_keys(const JsonValue& value);

// The whole list or "ST0001".
Result<std::vector<vozira_shared::nats::nats_payload::ostrel::StrategyContract>, service::ApiError>
decode_strategy_contracts(const JsonValue& value);

boost::asio::awaitable<Result<StrategyContractList, service::ApiError>> fetch_contracts(NetworkEndpoint endpoint,
                                                                                      std::string token);

boost::asio::awaitable<service::HandlerResult> handle_list(service::NatsClient client, service::NatsMessage message);

}  // namespace ostrel::adapters::zelk::restful_events::strategy
