/*
 * Turns a code sent as text into a 32-bit integer, or none, by stripping white space and one sign
 * before reading the digits.
 */
#include "workers/ostrel/adapters/zelk/domain/zelk_row.hpp"

#include <charconv>

namespace ostrel::adapters::zelk::domain {

std::optional<std::int32_t> code_of_text(std::string_view text) {
    text = vozira_shared::utils::trim_white_space(text);
    bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // Rejects a second sign as well, since from_chars would take the minus in "+-5" itself.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc()) return std::nullopt;
    // Negated in 64 bits so that "-2147483648" passes: its magnitude alone exceeds the 32-bit
    // maximum.
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace ostrel::adapters::zelk::domain
