/*
 * Splits backslash-joined keys into segments and builds such keys from product names. The
 * splitting functions share one helper that stops at the number of segments asked for, so further
 * text is dropped, not rejected. The functions that take a product trim its names first and join
 * them through contract_id, which puts one backslash between any two texts.
 */
#include "desktop/domain/metadata_dm/contract_keys.hpp"

#include <vector>

#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::domain::metadata_dm {

namespace {

using vozira_shared::utils::trim_white_space;

// The first `count` segments, or fewer when the text has fewer.
std::vector<std::string_view> leading_segments(std::string_view text, std::size_t count) {
    std::vector<std::string_view> segments;
    while (segments.size() < count) {
        const auto cut = text.find('\\');
        segments.push_back(text.substr(0, cut));
        // With no backslash left, the push above took the whole remainder. Text ending in a
        // backslash goes round once more, if the count allows, and adds an empty segment.
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return segments;
}

std::string_view without_outer_backslashes(std::string_view text) {
    while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<ContractIdParts> split_contract_id(std::string_view contract_id) {
    const auto segments = leading_segments(contract_id, 3);
    if (segments.size() < 3) return std::nullopt;
    return ContractIdParts{std::string(segments[0]), std::string(segments[1]), std::string(segments[2])};
}

std::optional<std::pair<std::string, OptionKind>> parse_product_kind_key(std::string_view key) {
    const auto segments = leading_segments(key, 3);
    if (segments.size() < 3) return std::nullopt;
    std::optional<OptionKind> kind;
    if (segments[2] == "call") kind = OptionKind::call;
    else if (segments[2] == "put") kind = OptionKind::put;
    // An unknown kind, "Call" included, yields nothing, but a fourth segment does no harm:
    // "CME\ES\put\x" reads as the put series of "CME\ES".
    if (!kind) return std::nullopt;
    return std::pair{std::string(segments[0]) + "\\" + std::string(segments[1]), *kind};
}

std::string extract_product_token(std::string_view key) {
    const auto segments = leading_segments(key, 2);
    if (segments.size() < 2) return {};
    return vozira_shared::utils::to_ascii_upper(segments[1]);
}

std::string contract_id(std::string_view product_key, std::string_view contract_date) {
    std::string id;
    id.reserve(product_key.size() + 1 + contract_date.size());
    id.append(product_key).append(1, '\\').append(contract_date);
    return id;
}

std::optional<std::string> catalogue_product_key(const Product& product) {
    auto key = contract_id(trim_white_space(product.exchange_name), trim_white_space(product.product_name));
    // The stripped text only tests that something besides backslashes is there; the key returned
    // keeps its outer ones.
    if (without_outer_backslashes(key).empty()) return std::nullopt;
    return key;
}

std::optional<std::string> preload_product_code(const Product& product) {
    const auto exchange = trim_white_space(product.exchange_name);
    const auto name = trim_white_space(product.product_name);
    const bool name_has_backslash = name.find('\\') != std::string_view::npos;
    if (!exchange.empty() && !name.empty() && !name_has_backslash) return contract_id(exchange, name);
    // A product name of "\CME\ES\" gives "CME\ES" whatever the exchange says. With an empty
    // product name, an exchange of "CME\ES" is used instead.
    const auto whole = without_outer_backslashes(name_has_backslash ? name : exchange);
    // A backslash must remain inside after the stripping: a lone "CME" names no product and gives
    // nothing.
    if (whole.empty() || whole.find('\\') == std::string_view::npos) return std::nullopt;
    return std::string(whole);
}

}  // namespace vozira_kelvo::domain::metadata_dm
