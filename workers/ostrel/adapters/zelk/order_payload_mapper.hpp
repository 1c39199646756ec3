#pragma once
// Canonical order values turned into the back-end's integer codes for outgoing commands.
// No code is built in: a value maps only through a label the back-end publishes.

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "workers/ostrel/result.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"

namespace ostrel::adapters::zelk {

namespace order_enums = vozira_shared::nats::nats_payload::order_enums;
using vozira_shared::error::ApiError;

// The back-end folds time in force into its order types: the one label of the pair.
// Parked orders have a good-till-cancelled label but none for good-till-date.
std::string_view compose_canonical_order_type_for_zelk(order_enums::OrderType type, order_enums::TimeInForce tif);

// The code of `canonical` in the named table, or an error of `error_code` saying which
// value of which field found none (no key).
Result<std::int32_t, ApiError> canonical_label_to_code(const ZelkEnumCodes& codes, std::string_view mapping_name,
                                                       std::string_view canonical, std::string_view error_code,
                                                       std::string_view field_name);

// The same for an enumeration value, by its wire string.
template <class E>
Result<std::int32_t, ApiError> canonical_enum_to_code(const ZelkEnumCodes& codes, std::string_view mapping_name,
                                                      E value, std::string_view error_code,
                                                      std::string_view field_name) {
    using vozira_shared::json::Codec;
    std::string_view wire = Codec<E>::table.wire[static_cast<std::size_t>(value)];
    return canonical_label_to_code(codes, mapping_name, wire, error_code, field_name);
}

}  // namespace ostrel::adapters::zelk
