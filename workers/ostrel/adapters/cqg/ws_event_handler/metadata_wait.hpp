#pragma once
// The waits of the product and contract loads: requests down CQG's symbol tree sent on
// the session's own connection, and their reports collected from the frames that come
// meanwhile. Every message read during a load goes through the dispatch first, so pings,
// prices and orders keep being served; the load answers only its own reports.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "workers/ostrel/adapters/cqg/domain/products.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/connection.hpp"
#include "workers/ostrel/adapters/cqg/state/metadata_state.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::cqg {

// What the session loop lends a load for its whole run.
struct MetadataLoadContext {
    const ServerMsgContext& dispatch;
    CqgMetadataState& routes;
    const service::NatsClient& client;
    std::chrono::milliseconds wait;  // each request's, from its send to its last report
};

// Sends one information request with `id` and `fill`'s sub-request: MD2113 when it does
// not encode, WS0002 when it cannot be written.
using RequestFill = std::function<void(cqg_ws_envelope::InformationRequest&)>;
boost::asio::awaitable<Result<std::monostate, ApiError>> send_information_request(CqgConnection& connection,
                                                                                std::uint32_t id,
                                                                                const RequestFill& fill);

// The symbol-list request: under `category_ids` or below `parent_symbol_id`, depth 1.
boost::asio::awaitable<Result<std::monostate, ApiError>> send_symbol_list_request(
    CqgConnection& connection, std::uint32_t id, std::vector<std::string> category_ids,
    std::optional<std::string> parent_symbol_id);

// The next decoded server message before `deadline`: MD2113 when the deadline passes or
// the connection ends, WS0002 on a read error, AU0108 for a frame that does not decode.
boost::asio::awaitable<Result<ServerMsg, ApiError>> next_information_server_msg(CqgConnection& connection,
                                                                              std::chrono::steady_clock::time_point deadline);

// Hands a message read during a load to the session's dispatch.
boost::asio::awaitable<Result<std::monostate, ApiError>> cache_and_process_metadata_server_msg(
    const ServerMsg& message, const ServerMsgContext& dispatch);

// How one load words a CQG user message that arrives while it waits.
inline constexpr std::string_view product_load_code = "MD2113";
inline constexpr std::string_view contract_load_code = "MD2114";

// The items of every report that answers request `id`, up to its complete one; a user
// message fails the collection with `user_message_code` and the message's text.
template <class T>
using ReportExtractor = std::function<Extracted<T>(const cqg_ws_envelope::InformationReport&)>;

template <class T>
boost::asio::awaitable<Result<std::vector<T>, ApiError>> collect_reports(const MetadataLoadContext& context,
                                                                        std::string_view user_message_code,
                                                                        ReportExtractor<T> extract);

}  // namespace ostrel::adapters::cqg
