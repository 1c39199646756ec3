/*
 * Folds an order's type and time in force into one label, and looks labels up in the back-end's
 * code table. Composing always yields a label; only the lookup can fail, when the table lacks it.
 */
#include "workers/ostrel/adapters/zelk/order_payload_mapper.hpp"

namespace ostrel::adapters::zelk {

std::string_view compose_canonical_order_type_for_zelk(order_enums::OrderType type, order_enums::TimeInForce tif) {
    using order_enums::OrderType;
    using order_enums::TimeInForce;
    struct Labels {
        std::string_view day, gtc, gtd;
    };
    auto labels = [type]() -> Labels {
        switch (type) {
            case OrderType::Limit: return {"limit", "gtc_limit", "gtd_limit"};
            case OrderType::Stop: return {"stop", "gtc_stop", "gtd_stop"};
            case OrderType::StopLimit: return {"stop_limit", "gtc_stop_limit", "gtd_stop_limit"};
            // Parked types reuse the day label for Gtd: ParkedLimit gives "parked_limit" with Day
            // and Gtd alike, "parked_gtc_limit" with Gtc.
            case OrderType::ParkedLimit: return {"parked_limit", "parked_gtc_limit", "parked_limit"};
            case OrderType::ParkedStop: return {"parked_stop", "parked_gtc_stop", "parked_stop"};
            case OrderType::ParkedStopLimit: return {"parked_stop_limit", "parked_gtc_stop_limit", "parked_stop_limit"};
            default: {
                // Other types keep their wire string whatever `tif` is. The enumerator's value is
                // the index, so the enum and the wire table must keep the same order.
                std::string_view own = vozira_shared::json::Codec<OrderType>::table.wire[static_cast<std::size_t>(type)];
                return {own, own, own};
            }
        }
    }();
    switch (tif) {
        case TimeInForce::Day: return labels.day;
        case TimeInForce::Gtc: return labels.gtc;
        case TimeInForce::Gtd: return labels.gtd;
    }
    // Reached only by a value outside the three enumerators, which counts as Day.
    return labels.day;
}

Result<std::int32_t, ApiError> canonical_label_to_code(const ZelkEnumCodes& codes, std::string_view mapping_name,
                                                       std::string_view canonical, std::string_view error_code,
                                                       std::string_view field_name) {
    // Tests presence, not the number, so a code of 0 is a match.
    if (auto code = codes.canonical_to_code(mapping_name, canonical)) return *code;
    return ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(error_code))
        .with_msg("failed to map canonical " + std::string(field_name) + " '" + std::string(canonical) +
                  "' to ZELK code");
}

}  // namespace ostrel::adapters::zelk
