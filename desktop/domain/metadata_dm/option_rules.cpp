/*
 * Derives an option's expiry time, the id of its underlying contract and its call or put key from
 * metadata records. Both candidate expiry dates go through parse_date_to_epoch, which uses digits
 * to read the numbers and epoch_ms to convert the day. No state is kept, and unusable dates or a
 * blank underlying name give an empty optional.
 */
#include "desktop/domain/metadata_dm/option_rules.hpp"

#include <algorithm>
#include <chrono>

#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::domain::metadata_dm {

namespace {

using vozira_shared::utils::trim_white_space;

// Callers pass at most four characters, so the int cannot overflow; signs and inner spaces are
// refused.
std::optional<int> digits(std::string_view text) {
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

std::int64_t epoch_ms(std::chrono::sys_days day) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count();
}

}  // namespace

std::optional<std::int64_t> parse_date_to_epoch(std::string_view text) {
    using namespace std::chrono;
    text = trim_white_space(text);
    if (text.size() != 8 && text.size() != 6) return std::nullopt;
    const auto y = digits(text.substr(0, 4)), m = digits(text.substr(4, 2));
    if (!y || !m || *m < 1 || *m > 12) return std::nullopt;
    const year_month month{year{*y}, std::chrono::month{static_cast<unsigned>(*m)}};
    // The month is known to be 1 to 12 here; 202402 gives 29 February 2024.
    if (text.size() == 6) return epoch_ms(sys_days{month / last});
    const auto d = digits(text.substr(6, 2));
    if (!d) return std::nullopt;
    const year_month_day date = month / day{static_cast<unsigned>(*d)};
    // Without this test 20250230 would roll over to 2 March 2025 instead of being refused.
    if (!date.ok()) return std::nullopt;
    return epoch_ms(sys_days{date});
}

std::optional<std::int64_t> option_expiry_epoch_ms(const Contract& contract) {
    // An expiry text that does not parse, such as 2025-01-20 with its ten characters, falls
    // through to the contract date.
    if (contract.expiry_date)
        if (auto expiry = parse_date_to_epoch(*contract.expiry_date)) return expiry;
    return parse_date_to_epoch(contract.contract_date);
}

std::optional<std::string> resolve_underlying_contract(const ContractIdParts& option, const Contract& contract,
                                                       const Product& product) {
    const auto underlying = trim_white_space(product.underlying_product_name);
    if (underlying.empty()) return std::nullopt;
    std::string_view month = option.contract_date;
    // A term of nothing but white space counts as absent, which leaves the option's own date in
    // place.
    if (contract.contract_term)
        if (auto term = trim_white_space(*contract.contract_term); !term.empty()) month = term;
    std::string id = option.exchange;
    id.append(1, '\\').append(underlying).append(1, '\\').append(month);
    return id;
}

std::string product_kind_key(std::string_view exchange, std::string_view product, OptionKind kind) {
    std::string key(exchange);
    key.append(1, '\\').append(product).append(kind == OptionKind::call ? "\\call" : "\\put");
    return key;
}

}  // namespace vozira_kelvo::domain::metadata_dm
