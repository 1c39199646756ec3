/*
 * Builds the back-end commands for adding, amending and cancelling outright orders, TWAP orders
 * included. outright_order_command reads the request body, picks the builder for its action and
 * gets back a framed command or a refusal. An add is checked and its enums are mapped to the
 * back-end's codes, so it can fail; amend and cancel only copy fields and cannot. The data structs
 * describe the JSON members, and command_data writes them. Nothing is sent here, and no state is
 * kept between calls.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/outright_order_ops.hpp"

#include <cmath>
#include <optional>
#include <tuple>

#include "workers/ostrel/adapters/zelk/order_payload_mapper.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/order_request.hpp"

namespace ostrel::adapters::zelk {

namespace {

using vozira_shared::error::ErrorCode;
using vozira_shared::json::member;
using vozira_shared::json::Read;
using vozira_shared::json::Write;
using order_enums::OrderType;

constexpr std::string_view mapping_error_code = "OR1002";
constexpr std::string_view invalid_twap_key = "OR1002.twapParamsInvalid";
// With nul an absent optional is still written, as null; the omit mode used in AddData leaves the
// key out altogether.
constexpr auto nul = Write::null_when_none;
constexpr auto req = Read::required;

// The code is the same for these errors; the key tells the cases apart. The "field" variable names
// the parameter at fault and is left out when no single one is to blame.
ApiError twap_error(std::string message, std::string_view key, std::optional<std::string_view> field) {
    ApiError e = ApiError::from_code(ErrorCode::unchecked(mapping_error_code)).with_msg(std::move(message)).with_key(
        std::string(key));
    if (field) e = std::move(e).with_var("field", std::string(*field));
    return e;
}

ApiError invalid_twap_params_error(std::string_view name) {
    return twap_error("invalid twap parameter: " + std::string(name), invalid_twap_key, name);
}

// Names total_time_seconds because its callers complain about the ratio of total time to slice
// time, not about a parameter's own range.
ApiError invalid_twap_params_with_msg(std::string message) {
    return twap_error(std::move(message), invalid_twap_key, "total_time_seconds");
}

ApiError single_lot_twap_slice_error() {
    return twap_error("when TotalLots=1, TotalSeconds must equal TimeSliceSeconds (slice count must be exactly 1)",
                      "OR1002.twapSingleLotSliceInvalid", "total_time_seconds");
}

// Both ends are allowed, so 0 and 100 pass, while NaN and the infinities fail.
bool within_percent(double v) { return std::isfinite(v) && v >= 0 && v <= 100; }

// The codes of side, open/close and hedge flag, mapped in this order.
struct PositionCodes {
    std::int32_t side = 0;
    std::int32_t open_close = 0;
    std::int32_t hedge_flag = 0;
};

// The members both add commands carry.
struct CommonAddData {
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    std::string client_order_id;
    std::string contract_date;
    std::string contract_name;
    std::string exchange_name;
    std::int32_t hedge_flag = 0;
    bool is_fixed_price = false;
    std::int32_t open_close = 0;
    std::int32_t order_side = 0;
    std::optional<std::string> remarks;
    std::string trader_account;

    // Takes the mapped codes rather than the order's own enums, and the fixed-price flag
    // separately, because the builders decide it: an outright market order and a TWAP order get
    // false whatever the request says.
    CommonAddData(const wire::NewOutrightOrder& o, const PositionCodes& codes, bool fixed_price)
        : c_book(o.c_book), c_strategy(o.c_strategy), client_order_id(o.client_order_id),
          contract_date(o.contract_date), contract_name(o.contract_name), exchange_name(o.exchange_name),
          hedge_flag(codes.hedge_flag), is_fixed_price(fixed_price), open_close(codes.open_close),
          order_side(codes.side), remarks(o.remarks), trader_account(o.trader_account) {}

    static constexpr auto common_members() {
        using T = CommonAddData;
        return std::tuple{
            member("c_book", &T::c_book, req, nul), member("c_strategy", &T::c_strategy, req, nul),
            member("client_order_id", &T::client_order_id, req), member("contract_date", &T::contract_date, req),
            member("contract_name", &T::contract_name, req), member("exchange_name", &T::exchange_name, req),
            member("hedge_flag", &T::hedge_flag, req), member("is_fixed_price", &T::is_fixed_price, req),
            member("open_close", &T::open_close, req), member("order_side", &T::order_side, req),
            member("remarks", &T::remarks, req, nul), member("trader_account", &T::trader_account, req),
        };
    }
};

// The inherited constructor fills the common members; build_outright_add must set the rest, or
// their defaults are sent.
struct AddData : CommonAddData {
    using CommonAddData::CommonAddData;
    std::int32_t lots = 0;
    std::optional<std::string> order_reference;
    std::int32_t order_type = 0;
    std::optional<double> price1;                 // left out for market orders
    std::optional<std::optional<double>> price2;  // left out for market orders, else null when absent

    static constexpr std::string_view wire_name = "ZelkOutrightAdd";
    static constexpr auto wire_members() {
        using T = AddData;
        constexpr auto omit = Write::omitted_when_none;
        // For price2 the outer optional decides whether the key is written and the inner one
        // whether it is null. A market order has no price2 key, and another order without a second
        // price has "price2":null.
        return std::tuple_cat(common_members(),
                              std::tuple{member("lots", &T::lots, req),
                                         member("order_reference", &T::order_reference, req, nul),
                                         member("order_type", &T::order_type, req),
                                         member("price1", &T::price1, req, omit), member("price2", &T::price2, req, omit)});
    }
};

struct TwapAddData : CommonAddData {
    using CommonAddData::CommonAddData;
    // A plain string, unlike the optional in AddData: build_twap_add falls back to the client
    // order id, so a TWAP order goes out with a reference taken from one of the two.
    std::string order_reference;
    std::int32_t total_lots = 0;
    std::int32_t twap_algo_type = 0;  // the request's number, not a mapped code
    bool twap_fak_fill = false;
    std::int32_t twap_fak_offset = 0;
    std::int32_t twap_fak_retry_time = 0;
    std::int32_t twap_initial_offset = 0;
    std::int32_t twap_last_slice_retry_time = 0;
    double twap_order_size_variation_percent = 0;
    double twap_reject_wait_time_seconds = 0;
    double twap_slice_time_seconds = 0;
    double twap_slice_time_variation_percent = 0;
    std::int32_t twap_soft_reject_limit = 0;
    double twap_time_extension_percent = 0;
    double twap_total_time_seconds = 0;

    static constexpr std::string_view wire_name = "ZelkTwapAdd";
    static constexpr auto wire_members() {
        using T = TwapAddData;
        return std::tuple_cat(
            common_members(),
            std::tuple{
                member("order_reference", &T::order_reference, req),
                member("total_lots", &T::total_lots, req),
                member("twap_algo_type", &T::twap_algo_type, req),
                member("twap_fak_fill", &T::twap_fak_fill, req),
                member("twap_fak_offset", &T::twap_fak_offset, req),
                member("twap_fak_retry_time", &T::twap_fak_retry_time, req),
                member("twap_initial_offset", &T::twap_initial_offset, req),
                member("twap_last_slice_retry_time", &T::twap_last_slice_retry_time, req),
                member("twap_order_size_variation_percent", &T::twap_order_size_variation_percent, req),
                member("twap_reject_wait_time_seconds", &T::twap_reject_wait_time_seconds, req),
                member("twap_slice_time_seconds", &T::twap_slice_time_seconds, req),
                member("twap_slice_time_variation_percent", &T::twap_slice_time_variation_percent, req),
                member("twap_soft_reject_limit", &T::twap_soft_reject_limit, req),
                member("twap_time_extension_percent", &T::twap_time_extension_percent, req),
                member("twap_total_time_seconds", &T::twap_total_time_seconds, req),
            });
    }
};

// Filled by position in build_zelk_amend_payload, so the order of the fields matters. Swapping two
// of the same type, such as c_book and c_strategy, would still compile and send the values under
// each other's key.
struct AmendData {
    std::optional<std::string> c_book;
    std::optional<std::string> c_strategy;
    std::string client_order_id;
    std::optional<std::int32_t> lots;
    std::optional<std::string> order_reference;
    double price1 = 0;
    std::optional<double> price2;
    std::optional<std::string> remarks;
    std::string trader_account;

    static constexpr std::string_view wire_name = "ZelkOutrightAmend";
    static constexpr auto wire_members() {
        using T = AmendData;
        return std::tuple{
            member("c_book", &T::c_book, req, nul), member("c_strategy", &T::c_strategy, req, nul),
            member("client_order_id", &T::client_order_id, req), member("lots", &T::lots, req, nul),
            member("order_reference", &T::order_reference, req, nul), member("price1", &T::price1, req),
            member("price2", &T::price2, req, nul), member("remarks", &T::remarks, req, nul),
            member("trader_account", &T::trader_account, req),
        };
    }
};

struct CancelData {
    std::string client_order_id;

    static constexpr std::string_view wire_name = "ZelkOutrightCancel";
    static constexpr auto wire_members() { return std::tuple{member("client_order_id", &CancelData::client_order_id, req)}; }
};

// The first enum that cannot be mapped ends the mapping, so an order with several bad values
// reports only the earliest: side, then open/close, then hedge flag.
Result<PositionCodes, ApiError> map_position_codes(const ZelkEnumCodes& codes, const wire::NewOutrightOrder& order) {
    auto side = canonical_enum_to_code(codes, "order_side", order.order_side, mapping_error_code, "order_side");
    if (!side) return std::move(side).error();
    auto open_close = canonical_enum_to_code(codes, "open_close", order.open_close, mapping_error_code, "open_close");
    if (!open_close) return std::move(open_close).error();
    auto hedge = canonical_enum_to_code(codes, "hedge_flag", order.hedge_flag, mapping_error_code, "hedge_flag");
    if (!hedge) return std::move(hedge).error();
    return PositionCodes{*side, *open_close, *hedge};
}

// The back-end has one order type code where the request has a type and a time in force, so the
// two are first composed into one label and then looked up. The type is mapped before the position
// codes, so its error wins when both would fail.
Result<ZelkCommand, ApiError> build_outright_add(const ZelkEnumCodes& codes, const wire::NewOutrightOrder& order) {
    auto type = canonical_label_to_code(codes, "order_type",
                                        compose_canonical_order_type_for_zelk(order.order_type, order.time_in_force),
                                        mapping_error_code, "order_type");
    if (!type) return std::move(type).error();
    auto position = map_position_codes(codes, order);
    if (!position) return std::move(position).error();
    bool market = order.order_type == OrderType::Market;
    // A market order has no price to fix, so the flag is forced to false even when the request
    // sets it.
    AddData data(order, *position, order.is_fixed_price && !market);
    data.lots = order.lots;
    data.order_reference = order.order_reference;
    data.order_type = *type;
    if (!market) {
        data.price1 = order.price1;
        // The assignment engages the outer optional even when the order has no second price; that
        // is what makes the key appear as null.
        data.price2 = order.price2;
    }
    return ZelkCommand{"user:trade_order:outright:add", command_data(data)};
}

// The first parameter outside its range, by the name the error gives it.
std::optional<std::string_view> twap_param_out_of_range(std::int32_t lots, const wire::TwapOrderParams& t) {
    auto at_least_one = [](double v) { return std::isfinite(v) && v >= 1; };
    // The order of the rows decides which parameter is reported when several are wrong. The lots
    // and slice time rows also protect the later arithmetic: after them the lots are at least 1
    // and the divisor of the slice count is at least 1.
    const std::pair<std::string_view, bool> checks[] = {
        {"total_lots", lots >= 1},
        {"total_time_seconds", at_least_one(t.total_time_seconds)},
        {"slice_time_seconds", at_least_one(t.slice_time_seconds)},
        {"order_size_variation_percent", within_percent(t.order_size_variation_percent)},
        {"initial_offset", t.initial_offset >= 0},
        {"slice_time_variation_percent", within_percent(t.slice_time_variation_percent)},
        {"algo_type", t.algo_type >= 0},
        {"fak_retry_time", t.fak_retry_time >= 0},
        {"last_slice_retry_time", t.last_slice_retry_time >= 0},
        {"fak_offset", t.fak_offset >= 0},
        {"soft_reject_limit", t.soft_reject_limit >= 0},
        {"reject_wait_time_seconds", std::isfinite(t.reject_wait_time_seconds) && t.reject_wait_time_seconds >= 0},
        {"time_extension_percent", within_percent(t.time_extension_percent)},
    };
    for (const auto& [name, in_range] : checks)
        if (!in_range) return name;
    return std::nullopt;
}

// A single lot cannot be split, so it needs exactly one slice: 60 s in slices of 60 s. More lots
// need at least two whole slices: 600 s by 60 s gives 10 and passes, 100 s by 40 s gives 2.5 and
// is refused, and 60 s by 60 s gives 1 and is refused as too few.
Result<std::monostate, ApiError> validate_slice_count(std::int32_t lots, double slice_count) {
    constexpr double tolerance = 2.220446049250313e-16;  // 2^-52
    if (lots == 1) {
        if (slice_count != 1) return single_lot_twap_slice_error();
        return std::monostate{};
    }
    if (slice_count < 2) return invalid_twap_params_with_msg("total time should be at least 2 time slices");
    // From 2 upwards neighbouring doubles are at least 2^-51 apart, so with this tolerance only a
    // quotient that is exactly whole passes.
    if (std::fabs(slice_count - std::round(slice_count)) > tolerance)
        return invalid_twap_params_with_msg("total time should be a multiple of time slice");
    return std::monostate{};
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
    // such as é adds 1.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The checks run from cheap and general to specific, and the first failure is returned. The range
// check has to come first, since the slice count and the child order size are computed from values
// it has bounded.
Result<ZelkCommand, ApiError> build_twap_add(const ZelkEnumCodes& codes, const wire::NewOutrightOrder& order) {
    if (!order.twap)
        return twap_error("twap parameters are required", "OR1002.twapParamsRequired", std::nullopt);
    const wire::TwapOrderParams& t = *order.twap;
    if (auto name = twap_param_out_of_range(order.lots, t)) return invalid_twap_params_error(*name);
    // For example, 600 s in slices of 60 s gives 10; this one value feeds both checks below.
    double slice_count = t.total_time_seconds / t.slice_time_seconds;
    if (auto checked = validate_slice_count(order.lots, slice_count); !checked) return std::move(checked).error();
    if (auto checked = validate_twap_child_order_size(order.lots, t.order_size_variation_percent, slice_count);
        !checked)
        return std::move(checked).error();
    if (auto checked = validate_twap_fak_algo_params(t); !checked) return std::move(checked).error();
    auto position = map_position_codes(codes, order);
    // The mapping's code and message are kept, but its key is replaced, so that a TWAP order's
    // enum failure can be told from an outright order's.
    if (!position) return std::move(position).error().with_key("OR1002.twapEnumMappingFailed");
    // The fallback applies only when the reference is absent; an empty reference in the request
    // stays empty.
    std::string reference = order.order_reference.value_or(order.client_order_id);
    // The limit counts characters, not bytes: 100 code points pass and 101 are refused. It also
    // covers a client order id used as the fallback, though the error names order_reference either
    // way.
    if (code_points(reference) > 100) return invalid_twap_params_error("order_reference");

    TwapAddData data(order, *position, false);
    data.order_reference = std::move(reference);
    data.total_lots = order.lots;
    data.twap_algo_type = t.algo_type;
    data.twap_fak_fill = t.fak_fill;
    data.twap_fak_offset = t.fak_offset;
    data.twap_fak_retry_time = t.fak_retry_time;
    data.twap_initial_offset = t.initial_offset;
    data.twap_last_slice_retry_time = t.last_slice_retry_time;
    data.twap_order_size_variation_percent = t.order_size_variation_percent;
    data.twap_reject_wait_time_seconds = t.reject_wait_time_seconds;
    data.twap_slice_time_seconds = t.slice_time_seconds;
    data.twap_slice_time_variation_percent = t.slice_time_variation_percent;
    data.twap_soft_reject_limit = t.soft_reject_limit;
    data.twap_time_extension_percent = t.time_extension_percent;
    data.twap_total_time_seconds = t.total_time_seconds;
    return ZelkCommand{"user:trade_order:twap:add", command_data(data)};
}

}  // namespace

// The order type alone chooses the path. TWAP parameters sent with another type are not looked at,
// and a TWAP order without them is refused.
Result<ZelkCommand, ApiError> build_zelk_add_payload(const ZelkEnumCodes& codes, const wire::NewOutrightOrder& order) {
    if (order.order_type == OrderType::Twap) return build_twap_add(codes, order);
    return build_outright_add(codes, order);
}

// Nothing is mapped or checked, which is why this returns a plain command. Absent optionals go out
// as null, price1 always as a number.
ZelkCommand build_zelk_amend_payload(const wire::AmendOutrightOrder& amend) {
    AmendData data{amend.c_book, amend.c_strategy, amend.client_order_id, amend.lots,          amend.order_reference,
                   amend.price1, amend.price2,     amend.remarks,         amend.trader_account};
    return ZelkCommand{"user:trade_order:outright:amend", command_data(data)};
}

ZelkCommand build_zelk_cancel_event_and_payload(const wire::CancelOutrightOrder& cancel) {
    // The cancel carries only the client order id, so the event name is the one place where the
    // back-end learns which kind of order is meant; any type but Twap takes the outright event.
    bool twap = cancel.order_type == OrderType::Twap;
    return ZelkCommand{twap ? "user:trade_order:twap:cancel" : "user:trade_order:outright:cancel",
                       command_data(CancelData{cancel.client_order_id})};
}

// Checks that the smallest child order the variation permits is above zero. Ten lots in 5 slices
// average 2; a variation of 50 percent gives a minimum of 1 and passes, while 100 percent gives 0
// and is refused. The minimum may be a fraction of a lot. The slice count must not be zero, which
// build_twap_add ensures beforehand.
Result<std::monostate, ApiError> validate_twap_child_order_size(std::int32_t total_lots,
                                                                double order_size_variation_percent,
                                                                double slice_count) {
    double average = total_lots / slice_count;
    double minimum = average * (1 - order_size_variation_percent / 100);
    // Written as a negated comparison so that NaN is refused too.
    if (!(minimum > 0))
        return twap_error("invalid min/max order size", invalid_twap_key, "order_size_variation_percent");
    return std::monostate{};
}

Result<std::monostate, ApiError> validate_twap_fak_algo_params(const wire::TwapOrderParams& twap) {
    // Algorithm type 1 is the only one with these demands. For the others the general range check
    // is enough, which accepts 0 for the same three parameters.
    if (twap.algo_type != 1) return std::monostate{};
    if (twap.fak_retry_time < 1) return twap_error("invalid FAK Retry Times", invalid_twap_key, "fak_retry_time");
    if (twap.soft_reject_limit < 1) return twap_error("invalid Reject Limit", invalid_twap_key, "soft_reject_limit");
    // Any positive wait is enough, so 0.5 passes, while the two counts above must be at least 1.
    if (!(twap.reject_wait_time_seconds > 0))
        return twap_error("invalid Reject Wait Time", invalid_twap_key, "reject_wait_time_seconds");
    return std::monostate{};
}

Result<std::string, RequestRefusal> outright_order_command(const ZelkEnumCodes& codes, std::string_view body,
                                                           std::string_view request_guid) {
    static constexpr InvalidRequestTexts invalid{
        "OR1001", "invalid outright order request payload", "received invalid outright order request payload",
        "failed to send error response for invalid outright order request payload"};
    // Used for adds alone, since theirs is the only builder that can fail. The views in these
    // texts end up in the returned refusal, so they must refer to text that lives on, as literals
    // do.
    static constexpr RefusedCommandTexts unmapped{"failed to map outright add order to ZELK format", "OR1002",
                                                  "failed to send error response for outright add mapping failure"};
    return order_request_command<wire::OutrightOrderRequest>(
        body, request_guid, invalid, [&](const auto& action) -> Result<ZelkCommand, RequestRefusal> {
            using A = std::decay_t<decltype(action)>;
            // The action's type is resolved at compile time, and the last branch takes whatever is
            // neither add nor amend. A new kind of action needs its own branch, or it would be
            // passed to the cancel builder and fail to compile unless it converts to a cancel.
            if constexpr (std::is_same_v<A, wire::NewOutrightOrder>)
                return refused_if_failed(build_zelk_add_payload(codes, action), unmapped);
            else if constexpr (std::is_same_v<A, wire::AmendOutrightOrder>)
                return build_zelk_amend_payload(action);
            else
                return build_zelk_cancel_event_and_payload(action);
        });
}

}  // namespace ostrel::adapters::zelk
