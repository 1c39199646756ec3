/*
 * Sends metadata requests on the session's connection and gathers their answers from the same
 * stream that carries its live traffic. A load first sends a request, then awaits collect_reports,
 * which reads one message at a time, passes it to the session's dispatch and only then looks for
 * its own reports. One deadline covers the whole collection, and failures travel back as ApiError
 * values. Because the load itself reads the connection while it waits, whatever it reads must be
 * dispatched here or the session would miss it.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/metadata_wait.hpp"

#include <algorithm>
#include <iterator>

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
using vozira_shared::error::ErrorCode;
using vozira_shared::error::into_api_error;
using Clock = std::chrono::steady_clock;

// Timeouts and closed connections share the MD2113 code; the key is what tells them apart.
ApiError md2113(std::string message, std::string key) {
    return ApiError::from_code(ErrorCode::unchecked("MD2113")).with_msg(std::move(message)).with_key(std::move(key));
}

ApiError timed_out() { return md2113("CQG metadata request timed out", "MD2113.requestTimedOut"); }

}  // namespace

// The message carries exactly one information request. The id is set before `fill` runs, and
// `fill` has finished before encoding starts, so it may move its data into the request. A request
// that does not encode returns before anything is written to the connection.
asio::awaitable<Result<std::monostate, ApiError>> send_information_request(
    CqgConnection& connection, std::uint32_t id, const RequestFill& fill) {
    ClientMsg message;
    auto& request = *message.add_information_requests();
    request.set_id(id);
    fill(request);
    auto bytes = vozira_shared::error::api(encode_client_msg(message), ErrorCode::unchecked("MD2113"));
    if (!bytes) co_return std::move(bytes).error();
    auto ec = co_await connection.write(*bytes);
    if (ec) co_return into_api_error("WS0002", ec.message());
    co_return std::monostate{};
}

asio::awaitable<Result<std::monostate, ApiError>> send_symbol_list_request(CqgConnection& connection, std::uint32_t id,
                                                                           std::vector<std::string> category_ids,
                                                                           std::optional<std::string> parent_symbol_id) {
    // Named: g++ 12 destroys a temporary with owning captures in a co_await twice.
    const RequestFill fill = [&](cqg_ws_envelope::InformationRequest& request) {
        // The captures are references to this coroutine's parameters, which live in its frame
        // until the awaited send is done. Their strings are moved out, so this filler is good for
        // a single call.
        auto& list = *request.mutable_symbol_list_request();
        for (auto& category : category_ids) list.add_category_ids(std::move(category));
        list.set_depth(1);
        if (parent_symbol_id) list.set_parent_symbol_id(std::move(*parent_symbol_id));
    };
    co_return co_await send_information_request(connection, id, fill);
}

asio::awaitable<Result<ServerMsg, ApiError>> next_information_server_msg(CqgConnection& connection,
                                                                       Clock::time_point deadline) {
    for (;;) {
        // Checked on each pass, so a deadline that has already gone by ends the wait without
        // asking for another frame. A frame that comes back empty is treated as the same timeout.
        if (Clock::now() >= deadline) co_return timed_out();
        auto frame = co_await connection.next_frame(deadline);
        if (!frame) co_return timed_out();
        switch (frame->kind) {
            case CqgFrame::Kind::binary:
                co_return vozira_shared::error::api(decode_server_msg(frame->data), "AU0108");
            case CqgFrame::Kind::ended:
                co_return md2113("CQG websocket closed during metadata request", "MD2113.websocketClosed");
            case CqgFrame::Kind::close: {
                // The peer's own close reason is passed on as the error message when there is one;
                // a missing and an empty reason both fall back to the fixed text.
                auto reason = frame->close_reason.value_or("");
                co_return md2113(reason.empty() ? "CQG WebAPI closed during metadata request" : std::move(reason),
                                 "MD2113.websocketClosed");
            }
            case CqgFrame::Kind::failed: co_return into_api_error("WS0002", frame->data);
            // Skipped frames leave the deadline where it was, so a steady run of pongs cannot
            // prolong the wait.
            default: continue;  // text and pongs; pings, which the stream answers itself
        }
    }
}

asio::awaitable<Result<std::monostate, ApiError>> cache_and_process_metadata_server_msg(const ServerMsg& message,
                                                                                      const ServerMsgContext& dispatch) {
    co_return co_await process_server_msg(message, dispatch);
}

// The extractor's result has three cases: empty means the report is not for this load and is
// passed over, an error ends the collection, and a value adds its items. Collection ends at the
// first value marked complete. With 40 items marked incomplete and then 10 marked complete, the
// caller gets 50, in order of arrival. Any failure on the way drops what was collected so far.
template <class T>
asio::awaitable<Result<std::vector<T>, ApiError>> collect_reports(const MetadataLoadContext& context,
                                                                  std::string_view user_message_code,
                                                                  ReportExtractor<T> extract) {
    // Fixed once, before the first read, so all the partial reports have to fit in one wait; a
    // report that arrives does not restart it.
    const auto deadline = Clock::now() + context.wait;
    std::vector<T> collected;
    for (;;) {
        auto message = co_await next_information_server_msg(context.dispatch.connection, deadline);
        if (!message) co_return std::move(message).error();
        // Dispatch comes before both checks below, so the orders and prices in a message are
        // handled even when that message then ends the load. A dispatch error ends the load as
        // well.
        if (auto dispatched = co_await cache_and_process_metadata_server_msg(*message, context.dispatch); !dispatched)
            co_return std::move(dispatched).error();
        // A user message outranks reports: if one arrives together with the completing report, the
        // load still fails. Only the first user message's text is returned.
        if (message->user_messages_size() > 0)
            co_return ApiError::from_code(ErrorCode::unchecked(user_message_code))
                .with_msg(message->user_messages(0).text());
        for (const auto& report : message->information_reports()) {
            auto extracted = extract(report);
            if (!extracted) continue;
            if (!*extracted) co_return std::move(*extracted).error();
            auto& found = extracted->value();
            std::ranges::move(found.items, std::back_inserter(collected));
            if (found.complete) co_return collected;
        }
    }
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. Collecting a further item type needs its own line.
template asio::awaitable<Result<std::vector<ExchangeCategory>, ApiError>> collect_reports(
    const MetadataLoadContext&, std::string_view, ReportExtractor<ExchangeCategory>);
template asio::awaitable<Result<std::vector<Product>, ApiError>> collect_reports(const MetadataLoadContext&,
                                                                                 std::string_view,
                                                                                 ReportExtractor<Product>);
template asio::awaitable<Result<std::vector<cqg_ws_envelope::Symbol>, ApiError>> collect_reports(
    const MetadataLoadContext&, std::string_view, ReportExtractor<cqg_ws_envelope::Symbol>);

}  // namespace ostrel::adapters::cqg
