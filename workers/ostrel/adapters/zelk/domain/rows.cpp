/*
 * Turns product and contract rows into the system's wire records. Each conversion first translates
 * the row's one numeric code into an enumeration value and refuses an unknown code with MD0002.
 * Only then does it move the row's strings into the result, so a refused row is still whole, while
 * a converted one has given up its strings.
 */
#include "workers/ostrel/adapters/zelk/domain/contract_dm.hpp"
#include "workers/ostrel/adapters/zelk/domain/product_dm.hpp"

namespace ostrel::adapters::zelk::domain {

namespace {

using vozira_shared::error::ApiError;
namespace wire = vozira_shared::nats::nats_payload;

// No code (absent, null, unreadable text) reads as 0.
template <class Kind>
std::int32_t code_or_zero(const std::optional<ZelkCode<Kind>>& code) {
    // The optional and the value inside it can each be empty, so both are tested before the
    // dereference.
    return code && code->value ? *code->value : 0;
}

}  // namespace

Result<wire::ostrel::Product, ApiError> ZelkProduct::into_shared() && {
    std::optional<wire::option_style::OptionStyle> style;
    switch (std::int32_t code = code_or_zero(option_type)) {
        case 0: break;
        case 1: style = wire::option_style::OptionStyle::euro; break;
        case 2: style = wire::option_style::OptionStyle::ame; break;
        case 3: style = wire::option_style::OptionStyle::ber; break;
        default:
            return ApiError::from_code("MD0002").with_msg("unknown option_type code from ZELK: " + std::to_string(code) +
                                                          " (expected 1|2|3)");
    }
    // Values are matched to the record's members by position, so their order must follow the
    // record's.
    return wire::ostrel::Product{contract_multiplier,       std::move(exchange_name), gtc_enabled, style,
                                 std::move(product_name),   product_type,             tick_size,
                                 std::move(underlying_product_name)};
}

Result<wire::ostrel::Contract, ApiError> ZelkContract::into_shared() && {
    std::optional<wire::option_kind::OptionKind> kind;
    switch (std::int32_t code = code_or_zero(c_p)) {
        case 0: break;
        case 1: kind = wire::option_kind::OptionKind::call; break;
        case 2: kind = wire::option_kind::OptionKind::put; break;
        default:
            return ApiError::from_code("MD0002").with_msg("unknown c_p code from ZELK: " + std::to_string(code) +
                                                          " (expected 1|2)");
    }
    // An absent tick size becomes 0, so a reader of the result cannot tell it from a sent 0.
    return wire::ostrel::Contract{std::move(contract_date), std::move(expiry_date), kind,
                                  strike_price,             std::move(contract_term), tick_size.value_or(0)};
}

}  // namespace ostrel::adapters::zelk::domain
