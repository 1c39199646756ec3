/*
 * Builds and sends the CQG requests that add, amend or cancel an outright order. An add is checked
 * against the contract cache and the account map, while an amend or cancel finds its order through
 * the routing table, which supplies the order id, the account and the client order id to refer to.
 * The builders return either a filled request or a refusal and write nothing themselves; the
 * single write comes after them, in the sending coroutine. An order can thus be amended or
 * cancelled only once its route is in the table.
 */
#include "workers/ostrel/adapters/cqg/session/order_requests.hpp"

#include <limits>

#include "shared/json/codec.hpp"
#include "shared/utils/decimal.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::cqg {

namespace {

using namespace order_enums;
using vozira_shared::utils::Decimal;
using cqg_ws_envelope::OrderRequest;

constexpr vozira_shared::utils::Logger order_log{"ostrel::adapters::cqg::session::order_requests"};

// Refusals share the code OR2104, so it is the key that tells the cases apart; the fields carry
// the values named in the message.
ApiError refusal(std::string message, std::string key, std::initializer_list<std::pair<std::string_view, std::string>> fields = {}) {
    auto error = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("OR2104"));
    for (const auto& [name, value] : fields) error = std::move(error).with_var(name, value);
    return std::move(error).with_msg(std::move(message)).with_key(std::move(key));
}

ApiError lots_must_be_positive() {
    return refusal("CQG order lots must be positive", "OR2104.lotsMustBePositive");
}

// Splits Unix milliseconds into whole seconds and the rest in nanoseconds: 1,500 gives 1 second
// and 500,000,000 nanoseconds.
void set_now(cqg_ws_envelope::Timestamp& timestamp, std::int64_t now) {
    timestamp.set_seconds(now / 1000);
    timestamp.set_nanos(static_cast<std::int32_t>((now % 1000) * 1'000'000));
}

// With exponent 0 the significand is the quantity itself: 5 lots go out as 5 and 0.
void set_lots(cqg_ws_envelope::Decimal& qty, std::int32_t lots) {
    qty.set_significand(lots);
    qty.set_exponent(0);
}

// The contract of an add: under its key, else the first contract known by id under that key.
std::optional<ResolvedContract> order_contract(const ResolvedContractCache& contracts, const std::string& key) {
    // Returns a copy, so the caller can store the contract in the cache again without holding a
    // reference into it.
    if (auto found = contracts.resolved_by_symbol.find(key); found != contracts.resolved_by_symbol.end())
        return found->second;
    // The full scan is needed for a contract that is known by id but not yet stored under this
    // key.
    for (const auto& [id, contract] : contracts.resolved_by_contract_id)
        if (contract.canonical_symbol == key) return contract;
    return std::nullopt;
}

// The setters are passed in because adds and amends use two separate message types that have the
// same pair of price fields.
template <class Prices>
void set_scaled_prices(Prices& target, double price1, std::optional<double> price2, double scale,
                       void (Prices::*limit)(std::int64_t), void (Prices::*stop)(std::int64_t)) {
    if (auto scaled = scaled_price(price1, scale)) (target.*limit)(*scaled);
    if (price2)
        if (auto scaled = scaled_price(*price2, scale)) (target.*stop)(*scaled);
}

// Client order id A1 with action amend and id 17 gives "A1:amend:17".
std::string derived_cl_order_id(std::string_view client_order_id, std::string_view action, std::uint32_t id) {
    return std::string(client_order_id) + ":" + std::string(action) + ":" + std::to_string(id);
}

}  // namespace

// Expresses a price in steps of the scale: 101.5 at a scale of 0.25 is 406. The division is done
// in decimals because binary doubles can miss a whole result, as with 0.3 / 0.1, which comes out
// just below 3. The result is empty for a scale of zero, a value Decimal does not take, a quotient
// with decimals left, or one outside the signed 64-bit range.
std::optional<std::int64_t> scaled_price(double price, double scale) {
    if (scale == 0) return std::nullopt;
    auto dividend = Decimal::from_double(price);
    auto divisor = Decimal::from_double(scale);
    if (!dividend || !divisor) return std::nullopt;
    auto quotient = Decimal::rounded_quotient(*dividend, *divisor);
    if (!quotient || quotient->scale() != 0) return std::nullopt;
    const auto magnitude = quotient->coefficient();
    constexpr auto max = static_cast<Decimal::Coefficient>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further: a magnitude of 9223372036854775808 is accepted with
    // a minus sign and refused without it.
    if (magnitude > max + (quotient->negative() ? 1 : 0)) return std::nullopt;
    // Negated in 128 bits, because that largest magnitude has no positive signed 64-bit form.
    return quotient->negative() ? static_cast<std::int64_t>(-static_cast<__int128>(magnitude))
                                : static_cast<std::int64_t>(magnitude);
}

Result<std::int32_t, ApiError> find_account_id(const AccountMap& accounts, std::string_view trader_account) {
    // The map is keyed by id, so a name takes a scan. The match is exact, and if two accounts bore
    // the same name the first in map order would be taken.
    for (const auto& [id, name] : accounts)
        if (name == trader_account) return id;
    return refusal("CQG trader account '" + std::string(trader_account) + "' is not available",
                   "OR2104.traderAccountUnavailable", {{"trader_account", std::string(trader_account)}});
}

// Types outside these four are refused here, before a request exists, so an unmapped type does not
// reach CQG under a wrong code.
Result<std::uint32_t, ApiError> map_shared_order_type(OrderType type) {
    switch (type) {
        case OrderType::Market: return 1u;
        case OrderType::Limit: return 2u;
        case OrderType::Stop: return 3u;
        case OrderType::StopLimit: return 4u;
        default: break;
    }
    const auto name = vozira_shared::json::debug_text(type);
    return refusal("CQG does not support order type '" + name + "' in outright order flow",
                   "OR2104.unsupportedOrderType", {{"order_type", name}});
}

Result<std::uint32_t, ApiError> map_shared_open_close(CanonicalOpenClose flag) {
    switch (flag) {
        case CanonicalOpenClose::Open: return 1u;
        // Both closes share one code, so the difference between them is not carried over to CQG.
        case CanonicalOpenClose::Close:
        case CanonicalOpenClose::CloseToday: return 2u;
        // Zero tells build_new_order_request to leave the instruction unset.
        case CanonicalOpenClose::Auto:
        case CanonicalOpenClose::None: return 0u;
        default: break;
    }
    const auto name = vozira_shared::json::debug_text(flag);
    return refusal("CQG does not support open/close flag '" + name + "' in outright order flow",
                   "OR2104.unsupportedOpenClose", {{"open_close", name}});
}

// The codes do not follow the order of the cases: hedge is 3 and arbitrage 2. Unlike the
// open/close code, this one is set on every new order.
Result<std::uint32_t, ApiError> map_shared_hedge_flag(CanonicalHedgeFlag flag) {
    switch (flag) {
        case CanonicalHedgeFlag::Speculate: return 1u;
        case CanonicalHedgeFlag::Hedge: return 3u;
        case CanonicalHedgeFlag::Arbitrage: return 2u;
        default: break;
    }
    return refusal("CQG does not support hedge flag 'All' in outright order flow", "OR2104.unsupportedHedgeFlag",
                   {{"hedge_flag", "All"}});
}

Result<OrderRequest, ApiError> build_new_order_request(const payload::NewOutrightOrder& add,
                                                       ResolvedContractCache& contracts, const AccountMap& accounts,
                                                       std::int64_t now) {
    // Each doubled backslash is a single one in the key: exchange X, contract Y and date Z give
    // X\Y\Z.
    const auto key = add.exchange_name + "\\" + add.contract_name + "\\" + add.contract_date;
    auto contract = order_contract(contracts, key);
    if (!contract)
        return refusal("CQG contract '" + key + "' is not resolved for order entry", "OR2104.contractNotResolved",
                       {{"symbol", key}});
    *contract = remember_resolved_contract(contracts, key, std::move(*contract));
    // The contract has been handed back to the cache with this key before the other checks run, so
    // that step stands even if one of them refuses the order.
    auto account_id = find_account_id(accounts, add.trader_account);
    if (!account_id) return std::move(account_id).error();
    auto order_type = map_shared_order_type(add.order_type);
    if (!order_type) return std::move(order_type).error();
    if (add.lots < 1) return lots_must_be_positive();
    auto open_close = map_shared_open_close(add.open_close);
    if (!open_close) return std::move(open_close).error();
    auto hedge_flag = map_shared_hedge_flag(add.hedge_flag);
    if (!hedge_flag) return std::move(hedge_flag).error();

    // The checks are all behind, so a refused add does not use up a request id.
    OrderRequest request;
    request.set_request_id(next_request_id());
    auto& new_order = *request.mutable_new_order();
    auto& order = *new_order.mutable_order();
    order.set_account_id(*account_id);
    order.set_contract_id(contract->cqg_contract_id);
    order.set_cl_order_id(add.client_order_id);
    order.set_order_type(*order_type);
    // The code is the enumerator's value plus one, so value 0 is sent as 1; renumbering the
    // time-in-force enum would change what CQG is told.
    order.set_duration(static_cast<std::uint32_t>(add.time_in_force) + 1);
    // Any side other than Buy is sent as 2.
    order.set_side(add.order_side == CanonicalOrderSide::Buy ? 1 : 2);
    set_scaled_prices(order, add.price1, add.price2, contract->correct_price_scale,
                      &cqg_ws_envelope::Order::set_scaled_limit_price, &cqg_ws_envelope::Order::set_scaled_stop_price);
    if (add.remarks) {
        auto& comment = *order.add_user_attributes();
        comment.set_name("comment");
        comment.set_value(*add.remarks);
    }
    set_now(*order.mutable_when_utc_timestamp(), now);
    if (*open_close != 0) order.set_open_close_instruction(*open_close);
    order.set_speculation_type(*hedge_flag);
    set_lots(*order.mutable_qty(), add.lots);
    if (add.c_strategy) order.set_algo_strategy(*add.c_strategy);
    new_order.set_suspend(false);
    return request;
}

Result<CqgOrderRoute, ApiError> resolve_route_for_request(const CqgOrderRoutingState& routes,
                                                          const AccountMap& accounts, std::string_view client_order_id,
                                                          std::optional<std::string_view> trader_account) {
    const auto* route = routes.get(client_order_id);
    const std::string id(client_order_id);
    if (!route)
        return refusal("CQG order route for '" + id + "' is not available yet", "OR2104.orderRouteUnavailable",
                       {{"client_order_id", id}});
    // Without an account the ownership test is skipped, which is how a cancel calls this. An
    // account id missing from the map counts as a mismatch too.
    if (trader_account) {
        auto account = accounts.find(route->account_id);
        if (account == accounts.end() || account->second != *trader_account) {
            const std::string name(*trader_account);
            return refusal("CQG order '" + id + "' does not belong to trader account '" + name + "'",
                           "OR2104.orderAccountMismatch", {{"client_order_id", id}, {"trader_account", name}});
        }
    }
    // Handed out as a copy, so the caller does not depend on the table's entry staying in place.
    return *route;
}

Result<OrderRequest, ApiError> build_modify_order_request(const CqgOrderRoutingState& routes,
                                                          const AccountMap& accounts,
                                                          const payload::AmendOutrightOrder& amend, std::int64_t now) {
    auto route = resolve_route_for_request(routes, accounts, amend.client_order_id, amend.trader_account);
    if (!route) return std::move(route).error();
    // Taken separately from the request id set at the end: this number only goes into the new
    // client order id.
    const auto suffix = next_request_id();
    OrderRequest request;
    auto& modify = *request.mutable_modify_order();
    modify.set_order_id(route->order_id);
    modify.set_account_id(route->account_id);
    // The id being replaced comes from the route, but the new one is built on the caller's id, so
    // suffixes do not pile up: a second amend of A1 may be "A1:amend:21", not
    // "A1:amend:17:amend:21".
    modify.set_orig_cl_order_id(route->cl_order_id);
    modify.set_cl_order_id(derived_cl_order_id(amend.client_order_id, "amend", suffix));
    set_scaled_prices(modify, amend.price1, amend.price2, route->correct_price_scale,
                      &cqg_ws_envelope::ModifyOrder::set_scaled_limit_price,
                      &cqg_ws_envelope::ModifyOrder::set_scaled_stop_price);
    set_now(*modify.mutable_when_utc_timestamp(), now);
    // Without lots the quantity stays unset; it is not filled in from the route.
    if (amend.lots) {
        if (*amend.lots < 1) return lots_must_be_positive();
        set_lots(*modify.mutable_qty(), *amend.lots);
    }
    request.set_request_id(next_request_id());
    return request;
}

Result<OrderRequest, ApiError> build_cancel_order_request(const CqgOrderRoutingState& routes,
                                                          const AccountMap& accounts,
                                                          std::string_view client_order_id, std::int64_t now) {
    // The cancel passes no trader account, so only the existence of a route is checked.
    auto route = resolve_route_for_request(routes, accounts, client_order_id, std::nullopt);
    if (!route) return std::move(route).error();
    OrderRequest request;
    request.set_request_id(next_request_id());
    auto& cancel = *request.mutable_cancel_order();
    cancel.set_order_id(route->order_id);
    cancel.set_account_id(route->account_id);
    cancel.set_orig_cl_order_id(route->cl_order_id);
    // Draws a second number, so the suffix is not the request id set above.
    cancel.set_cl_order_id(derived_cl_order_id(client_order_id, "cancel", next_request_id()));
    set_now(*cancel.mutable_when_utc_timestamp(), now);
    return request;
}

boost::asio::awaitable<Result<Unit, ApiError>> apply_outright_order_request(const payload::OutrightOrderRequest& request,
                                                                           const OrderEntryContext& context) {
    // One clock reading stamps whichever request gets built.
    const auto now = context.unix_time_millis();
    // Whatever is neither an add nor an amend is built as a cancel, so a further action type that
    // has a client_order_id would compile and cancel orders unless it gets a branch of its own.
    auto built = std::visit(
        [&](const auto& action) -> Result<OrderRequest, ApiError> {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, payload::NewOutrightOrder>)
                return build_new_order_request(action, context.contracts, context.accounts, now);
            else if constexpr (std::is_same_v<Action, payload::AmendOutrightOrder>)
                return build_modify_order_request(context.routes, context.accounts, action, now);
            else
                return build_cancel_order_request(context.routes, context.accounts, action.client_order_id, now);
        },
        request.action.value);
    // A refusal leaves here, before anything is encoded or written.
    if (!built) co_return std::move(built).error();
    ClientMsg message;
    *message.add_order_requests() = std::move(*built);
    auto bytes = vozira_shared::error::api(encode_client_msg(message), vozira_shared::error::ErrorCode::unchecked("OR2104"));
    if (!bytes) co_return std::move(bytes).error();
    // Success means only that the frame was written; whether CQG accepts the order is not known at
    // this point.
    if (auto ec = co_await context.connection.write(*bytes))
        co_return vozira_shared::error::into_api_error("WS0002", ec.message());
    order_log.info("CQG outright-order request sent",
                   {{"broker_instance", context.broker_instance}, {"username", context.username}});
    co_return Unit{};
}

}  // namespace ostrel::adapters::cqg
