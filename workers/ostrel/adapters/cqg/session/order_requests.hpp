#pragma once
// The desktop's outright-order actions as CQG order requests: an add becomes a `NewOrder`,
// an amend a `ModifyOrder`, a cancel a `CancelOrder`, each the one `OrderRequest` of a
// `ClientMsg`. A request is reported sent only once its frame was written; every refusal
// comes before anything is sent. Nothing waits for CQG's answer: it comes back as order
// statuses.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "workers/ostrel/adapters/cqg/domain/orders.hpp"
#include "workers/ostrel/adapters/cqg/session/clock.hpp"
#include "workers/ostrel/adapters/cqg/session/commands.hpp"
#include "workers/ostrel/adapters/cqg/session/connection.hpp"

namespace ostrel::adapters::cqg {

namespace payload = vozira_shared::nats::nats_payload::ostrel;

// What the building and sending of an order request are lent of the session.
struct OrderEntryContext {
    CqgConnection& connection;
    ResolvedContractCache& contracts;  // an add records its contract again
    const CqgOrderRoutingState& routes;
    const AccountMap& accounts;
    const std::string& broker_instance;
    const std::string& username;
    const UnixClock& unix_time_millis;
};

// Builds the action's request and writes it: success once the frame is written; OR2104
// for a refused action, WS0002 when the frame could not be written.
boost::asio::awaitable<Result<Unit, ApiError>> apply_outright_order_request(const payload::OutrightOrderRequest& request,
                                                                           const OrderEntryContext& context);

// An add's request: the contract must be resolved and the account known; the type, the
// open/close and hedge flags must have a CQG form; the lots must be 1 or more.
Result<cqg_ws_envelope::OrderRequest, ApiError> build_new_order_request(const payload::NewOutrightOrder& add,
                                                                        ResolvedContractCache& contracts,
                                                                        const AccountMap& accounts, std::int64_t now);
Result<cqg_ws_envelope::OrderRequest, ApiError> build_modify_order_request(const CqgOrderRoutingState& routes,
                                                                           const AccountMap& accounts,
                                                                           const payload::AmendOutrightOrder& amend,
                                                                           std::int64_t now);
Result<cqg_ws_envelope::OrderRequest, ApiError> build_cancel_order_request(const CqgOrderRoutingState& routes,
                                                                           const AccountMap& accounts,
                                                                           std::string_view client_order_id,
                                                                           std::int64_t now);

// The route of an order CQG has reported; with a trader account, only an order of that account.
Result<CqgOrderRoute, ApiError> resolve_route_for_request(const CqgOrderRoutingState& routes,
                                                          const AccountMap& accounts, std::string_view client_order_id,
                                                          std::optional<std::string_view> trader_account);

Result<std::int32_t, ApiError> find_account_id(const AccountMap& accounts, std::string_view trader_account);

Result<std::uint32_t, ApiError> map_shared_order_type(order_enums::OrderType type);
// 0 stands for "left out".
Result<std::uint32_t, ApiError> map_shared_open_close(order_enums::CanonicalOpenClose flag);
Result<std::uint32_t, ApiError> map_shared_hedge_flag(order_enums::CanonicalHedgeFlag flag);

// The price in scaled CQG units: price / scale exactly, halves away from zero; nothing for
// a scale of 0 or a quotient beyond 64 bits.
std::optional<std::int64_t> scaled_price(double price, double scale);

}  // namespace ostrel::adapters::cqg
