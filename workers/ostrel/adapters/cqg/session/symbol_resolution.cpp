/*
 * Runs a batch as a loop of send, collect and settle until no symbol is pending or an error ends
 * it. The send step writes one message with the current candidate of each pending symbol, the
 * collect step fills a map from request id to outcome, and the settle step turns that map into
 * resolved contracts, symbols left for another round, or an error. The pending list carries the
 * state from round to round, while entries and results live for one round only. An error drops the
 * contracts resolved so far, since the caller gets either the list or the error.
 */
#include "workers/ostrel/adapters/cqg/session/symbol_resolution.hpp"

#include <algorithm>
#include <unordered_map>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
using vozira_shared::error::ErrorCode;
using Clock = std::chrono::steady_clock;

constexpr vozira_shared::utils::Logger resolution_log{"ostrel::adapters::cqg::session::symbol_resolution"};

// A symbol still without a contract. The next_candidate index stays below candidates.size()
// whenever a round is sent: run() admits only non-empty lists, and settle() ends the batch when
// the index reaches the end.
struct PendingSymbolResolution {
    std::string symbol;
    std::vector<std::string> candidates;
    std::optional<ApiError> last_error;
    std::size_t next_candidate = 0;
};

// Ties a request id to the symbol and candidate it was sent for, so an answer, which is matched by
// id, can be traced back to its symbol.
struct RoundEntry {
    std::uint32_t request_id;
    std::string symbol;
    std::string candidate;
};

using RoundResults = std::unordered_map<std::uint32_t, ResolutionOutcome>;

// The key is optional: a single candidate's timeout carries only a message, while the errors that
// end a whole batch also pass a key.
ApiError md2105(std::string message, std::optional<std::string> key = std::nullopt) {
    auto error = ApiError::from_code(ErrorCode::unchecked("MD2105")).with_msg(std::move(message));
    return key ? std::move(error).with_key(std::move(*key)) : error;
}

ApiError closed_error() {
    return md2105("CQG websocket closed during batch symbol resolution", "MD2105.websocketClosed");
}

class Batch {
public:
    Batch(const ServerMsgContext& session, std::chrono::milliseconds round_wait)
        : session_(session), round_wait_(round_wait) {}

    asio::awaitable<Result<std::vector<ResolvedContract>, ApiError>> run(const std::vector<std::string>& symbols) {
        std::vector<PendingSymbolResolution> pending;
        for (const auto& symbol : symbols) {
            auto candidates = symbol_resolution_candidates(symbol);
            // All symbols are checked before the first send, so one symbol without candidates
            // fails the batch with nothing written.
            if (candidates.empty())
                co_return ApiError::from_code("MD2104")
                    .with_msg("CQG symbol resolution has no candidates for '" + symbol + "'")
                    .with_key("MD2104.noCandidates");
            pending.push_back({symbol, std::move(candidates), std::nullopt, 0});
        }
        std::vector<ResolvedContract> resolved;
        // Each pass either settles a symbol, moves it to its next candidate or returns an error,
        // so the loop ends after at most as many rounds as the longest candidate list has entries.
        while (!pending.empty()) {
            auto entries = co_await send_symbol_resolution_requests(pending);
            if (!entries) co_return std::move(entries).error();
            auto results = co_await collect_symbol_resolution_round(*entries);
            if (!results) co_return std::move(results).error();
            auto settled = settle(pending, *entries, *results, resolved);
            if (!settled) co_return std::move(settled).error();
        }
        co_return resolved;
    }

private:
    asio::awaitable<Result<std::vector<RoundEntry>, ApiError>> send_symbol_resolution_requests(
        const std::vector<PendingSymbolResolution>& pending) {
        std::vector<RoundEntry> entries;
        std::vector<ResolutionEntry> requests;
        for (const auto& p : pending) {
            // Requests get new ids in every round, and only the ids of the current entries are
            // matched, so a late answer under an older id is not taken for the current
            // candidate's.
            entries.push_back({next_request_id(), p.symbol, p.candidates[p.next_candidate]});
            requests.push_back({entries.back().request_id, entries.back().candidate});
        }
        auto bytes = vozira_shared::error::api(encode_client_msg(build_symbol_resolution_message(requests)), "MD2104");
        if (!bytes) co_return std::move(bytes).error();
        if (auto ec = co_await session_.connection.write(*bytes))
            co_return vozira_shared::error::into_api_error("WS0002", ec.message());
        for (const auto& entry : entries)
            resolution_log.info("CQG symbol resolution request queued", {{"broker_instance", session_.broker_instance},
                                                                         {"username", session_.username},
                                                                         {"symbol", entry.symbol},
                                                                         {"cqg_candidate", entry.candidate}});
        co_return entries;
    }

    asio::awaitable<Result<RoundResults, ApiError>> collect_symbol_resolution_round(
        const std::vector<RoundEntry>& entries) {
        RoundResults results;
        // The deadline is set once for the round, after the write, so unrelated frames do not
        // extend it. With a wait of 10 seconds and three open symbols, the three share those 10
        // seconds.
        const auto deadline = Clock::now() + round_wait_;
        while (results.size() < entries.size()) {
            // On expiry try_emplace keeps the outcomes already received and fills only the gaps,
            // so settle() finds a result for every entry and can move the unanswered symbols on.
            if (Clock::now() >= deadline) {
                // Frames kept coming, but not every answer: the open candidates time out alone.
                for (const auto& entry : entries)
                    results.try_emplace(entry.request_id, md2105("CQG symbol resolution timed out for '" + entry.symbol +
                                                                 "' via '" + entry.candidate + "'"));
                break;
            }
            auto frame = co_await session_.connection.next_frame(deadline);
            // Getting no frame ends the whole batch, unlike the deadline check above, which fails
            // only the unanswered entries.
            if (!frame) co_return md2105("CQG symbol resolution batch timed out", "MD2105.batchTimedOut");
            auto handled = co_await on_frame(std::move(*frame), entries, results);
            if (!handled) co_return std::move(handled).error();
        }
        co_return results;
    }

    // Handles one frame: an end, failure or close becomes the batch's error, and a binary frame is
    // dispatched to the session and then searched for answers to the open entries. One frame may
    // settle several entries.
    asio::awaitable<Result<std::monostate, ApiError>> on_frame(CqgFrame frame, const std::vector<RoundEntry>& entries,
                                                               RoundResults& results) {
        switch (frame.kind) {
            case CqgFrame::Kind::ended: co_return closed_error();
            case CqgFrame::Kind::failed: co_return vozira_shared::error::into_api_error("WS0002", frame.data);
            case CqgFrame::Kind::close: {
                // A missing close reason and an empty one are treated alike, and both give the
                // general message.
                const auto reason = frame.close_reason.value_or("");
                co_return md2105(reason.empty() ? "CQG WebAPI closed while resolving symbols" : reason,
                                 "MD2105.websocketClosed");
            }
            case CqgFrame::Kind::binary: break;
            default: co_return std::monostate{};  // text and pong frames; pings, which the stream answers itself
        }
        auto decoded = vozira_shared::error::api(decode_server_msg(frame.data), "AU0108");
        if (!decoded) co_return std::move(decoded).error();
        Result<ServerMsg, ApiError> copy = *decoded;  // the dispatch takes its own
        // The dispatch comes before the matching, so its error ends the batch even when the same
        // frame holds an answer.
        auto dispatched = co_await process_server_msg(std::move(copy), session_);
        if (!dispatched) co_return dispatched;
        for (const auto& entry : entries) {
            // The first outcome of a request stands; later reports for the same id are not looked
            // at.
            if (results.contains(entry.request_id)) continue;
            if (auto outcome = extract_symbol_resolution_report(decoded->information_reports(), entry.request_id,
                                                                entry.symbol))
                results.emplace(entry.request_id, std::move(*outcome));
        }
        co_return std::monostate{};
    }

    // Each pending symbol takes the outcome of the first entry of its text: resolved, it is
    // done; refused, it moves to its next candidate, or ends the batch after its last.
    static Result<std::monostate, ApiError> settle(std::vector<PendingSymbolResolution>& pending,
                                                   const std::vector<RoundEntry>& entries, const RoundResults& results,
                                                   std::vector<ResolvedContract>& resolved) {
        // Collects the symbols that have another candidate, in their existing order. It replaces
        // the pending list after the pass, and an empty one ends the loop in run().
        std::vector<PendingSymbolResolution> open;
        for (auto& p : pending) {
            // The iterator is used without an end check because the entries were built from this
            // same pending list, so each symbol has one. If a symbol is listed twice, both copies
            // take the first entry's outcome.
            auto entry = std::ranges::find(entries, p.symbol, &RoundEntry::symbol);
            auto outcome = results.find(entry->request_id);
            if (outcome == results.end())
                return md2105("CQG symbol resolution missing round result for '" + p.symbol + "'",
                              "MD2105.missingRoundResult");
            if (outcome->second) {
                resolved.push_back(outcome->second.value());
                continue;
            }
            p.last_error = outcome->second.error();
            // With two candidates, the first refusal moves the index from 0 to 1 and the symbol
            // stays open; the second moves it to 2, which equals the size, and that refusal is
            // returned.
            if (++p.next_candidate == p.candidates.size()) return *p.last_error;
            open.push_back(std::move(p));
        }
        pending = std::move(open);
        return std::monostate{};
    }

    // Held by reference, so the session context must outlive the batch.
    const ServerMsgContext& session_;
    const std::chrono::milliseconds round_wait_;
};

}  // namespace

// The reference parameters are not copied into the coroutine, so the caller must keep the session
// and the symbols alive until the awaited call completes.
asio::awaitable<Result<std::vector<ResolvedContract>, ApiError>> resolve_contracts_batch(
    const ServerMsgContext& session, const std::vector<std::string>& symbols, std::chrono::milliseconds round_wait) {
    if (symbols.empty()) co_return std::vector<ResolvedContract>{};
    Batch batch(session, round_wait);
    co_return co_await batch.run(symbols);
}

}  // namespace ostrel::adapters::cqg
