/*
 * Fetches the strategy-contract list and decodes it whatever key style the back-end uses.
 * fetch_contracts takes the raw result, reads the group from it, picks out the list with
 * strategy_contracts_value and passes that to decode_strategy_contracts, which normalises the keys
 * at every depth before reading the wire model. The two outer keys, "StrategyContracts" and
 * "STGroup", are looked up before normalisation and must match exactly. Key descriptions are
 * logged before and after normalising, so a failed decode can be traced to its keys.
 */
#include "workers/ostrel/adapters/zelk/restful_events/strategy/contract_list.hpp"

#include <algorithm>

#include "workers/ostrel/adapters/zelk/request_flow.hpp"
#include "workers/ostrel/adapters/zelk/rest_call.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/strategy_log.hpp"

namespace ostrel::adapters::zelk::restful_events::strategy {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using service::ApiError;
using vozira_shared::nats::nats_payload::ostrel::StrategyContract;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractListRequest;

namespace {

bool is_small(char c) { return c >= 'a' && c <= 'z'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == ' ' || c == '-' || c == '_'; }

}  // namespace

JsonValue strategy_contracts_value(const JsonValue& result) {
    if (result.get_if<json::JsonArray>()) return result;
    if (auto* object = result.get_if<json::JsonObject>()) {
        // The member's value is returned whatever its kind, so one that is not an array reaches
        // the decoder instead of counting as an empty list.
        if (auto* list = object->find("StrategyContracts")) return *list;
        return json::JsonArray{};
    }
    return json::JsonArray{};
}

// Works byte by byte on ASCII letters; other bytes pass through unchanged. "Tick Size" becomes
// "tick_size": the space gives the "_", and the capital S adds none because the character before
// it is a separator.
std::string normalize_key(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        char previous = i > 0 ? key[i - 1] : '\0';
        if (is_separator(c)) {
            // Only the first separator of a run writes "_", and none is written before the first
            // kept character: "a - b" gives "a_b" and "-a" gives "a".
            if (!out.empty() && !is_separator(previous)) out += '_';
        } else if (is_capital(c)) {
            // Looks at the original character, not the lowered one, so a run of capitals stays
            // together: "leg2ID" gives "leg2_id".
            if (is_small(previous) || is_digit(previous)) out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    auto first = out.find_first_not_of('_');
    // A key that is empty or made only of separators normalises to the empty string.
    if (first == std::string::npos) return {};
    // Cuts the "_" a trailing separator leaves: for "name_" the first kept index is 0 and the last
    // 3, so 4 characters stay.
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

JsonValue normalize_json_keys(const JsonValue& value) {
    if (auto* array = value.get_if<json::JsonArray>()) {
        json::JsonArray out;
        out.reserve(array->size());
        for (const auto& item : *array) out.push_back(normalize_json_keys(item));
        return out;
    }
    if (auto* object = value.get_if<json::JsonObject>()) {
        // The object's members come in byte order of key, so the later one of two keys that
        // normalise alike replaces the earlier.
        json::JsonObject out;
        // With both "Tick Size" and "TickSize" present, the space sorts before "S", so the value
        // of "TickSize" ends up under "tick_size".
        for (const auto& member : *object) out.insert_or_assign(normalize_key(member.key), normalize_json_keys(member.value));
        return out;
    }
    return value;
}

std::string describe_value_keys(const JsonValue& value) {
    const JsonValue* at = &value;
    // Follows only the first element at each level, so later elements with other keys do not show.
    // An array holding one object with key "a" is described as "[a]".
    while (auto* array = at->get_if<json::JsonArray>()) {
        if (array->empty()) return "[]";
        at = &array->front();
    }
    auto* object = at->get_if<json::JsonObject>();
    if (!object) return "<non-object>";
    std::string text = "[";
    for (const auto& member : *object) {
        if (text.size() > 1) text += ", ";
        text += member.key;
    }
    return text + "]";
}

Result<std::vector<StrategyContract>, ApiError> decode_strategy_contracts(const JsonValue& value) {
    strategy_log.info("zelk strategy contract_list raw StrategyContracts keys", {{"raw_keys", describe_value_keys(value)}});
    // Normalising comes before the read because the wire model is matched by key; the raw value
    // stays untouched.
    JsonValue normalized = normalize_json_keys(value);
    std::string normalized_keys = describe_value_keys(normalized);
    strategy_log.info("zelk strategy contract_list normalized StrategyContracts keys", {{"normalized_keys", normalized_keys}});
    auto contracts = json::read_value<std::vector<StrategyContract>>(normalized);
    if (!contracts) {
        std::string reason = contracts.error().full_text();
        strategy_log.warn("failed to decode normalized ZELK strategy contract list payload",
                          {{"error", reason}, {"normalized_keys", normalized_keys}});
        // Carries the normalised keys as well as the reason, so the error alone shows which names
        // the decoder was given.
        return ApiError::from_code("ST0001").with_msg("failed to decode ZELK strategy contract list (StrategyContracts): " +
                                                      reason + "; normalized_keys=" + normalized_keys);
    }
    return std::move(contracts).value();
}

asio::awaitable<Result<StrategyContractList, ApiError>> fetch_contracts(NetworkEndpoint endpoint, std::string token) {
    auto document = co_await authorized_get(std::move(endpoint), "/user/strategy/contract_list", std::move(token), "ST0001");
    if (!document) co_return std::move(document).error();
    JsonValue result = document->member_value("result");
    strategy_log.info("raw zelk strategy contract_list payload", {{"raw_result", json::write_text(result)}});
    // Stays empty when the result is no object, has no "STGroup" or holds something other than a
    // string there; none of these fails the request.
    std::optional<std::string> group;
    if (auto* object = result.get_if<json::JsonObject>())
        if (auto* value = object->find("STGroup"))
            if (auto* text = value->get_if<std::string>()) group = *text;
    auto contracts = decode_strategy_contracts(strategy_contracts_value(result));
    if (!contracts) co_return std::move(contracts).error();
    // Logged before the return below moves the contracts and the group away.
    strategy_log.info("decoded zelk strategy contract_list payload",
                      {{"strategy_contract_count", std::to_string(contracts->size())},
                       {"st_group", group.value_or("<none>")}});
    co_return StrategyContractList{std::move(contracts).value(), std::move(group)};
}

asio::awaitable<service::HandlerResult> handle_list(service::NatsClient client, service::NatsMessage message) {
    static const RequestTexts texts{
        "strategy contract list",
        strategy_log,
        "received invalid strategy contract list payload",
        ApiError::from_code("ST0001").with_msg("invalid strategy contract list payload"),
        "no trade endpoint configured for strategy contract list request",
        ApiError::from_code("ST0001").with_msg("no trade endpoint configured for ostrel"),
        "ST0001",
        "fetching strategy contract list failed",
        "Failed to send strategy contract list response",
        "ST0001",
        std::nullopt,
    };
    // Only the token is taken from the request.
    auto fetch = [](NetworkEndpoint endpoint, StrategyContractListRequest request) {
        return fetch_contracts(std::move(endpoint), std::move(request.token));
    };
    auto handled = co_await answer_request<StrategyContractListRequest, StrategyContractList>(
        std::move(client), std::move(message), texts, fetch);
    co_return handled;
}

}  // namespace ostrel::adapters::zelk::restful_events::strategy
