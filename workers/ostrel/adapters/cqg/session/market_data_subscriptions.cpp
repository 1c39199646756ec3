/*
 * Turns one command of wanted and released symbols into CQG subscription frames. The command is
 * first written into the requested-kinds table, which yields the symbols whose flag really moved;
 * only those are resolved to contract ids, grouped by the level their two flags now add up to, and
 * sent. The table is therefore ahead of CQG while the coroutine waits, and a failure is settled
 * afterwards by comparing the changed symbols with those in the batches already written. The
 * contract cache is the session's own and is also used by the order code.
 */
#include "workers/ostrel/adapters/cqg/session/market_data_subscriptions.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/session/symbol_resolution.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
using vozira_shared::error::ErrorCode;

constexpr vozira_shared::utils::Logger subscription_log{"ostrel::adapters::cqg::session::market_data_subscriptions"};

// CQG's plain DOM subscription type, sent with every depth subscription.
constexpr std::uint32_t dom_subscription_type = 0;

// Gives a reference into the table's entry, so callers can both test and set the flag; it ends
// with the entry.
bool& flag_of(RequestedKinds& kinds, MarketDataKind kind) {
    return kind == MarketDataKind::prices ? kinds.prices : kinds.depth;
}

// Depth is tested first because it brings prices with it: with both flags set the level is depth,
// and clearing depth alone takes the contract back to prices, not to none.
SubscriptionLevel level_of(const RequestedKinds& kinds) {
    if (kinds.depth) return SubscriptionLevel::depth;
    return kinds.prices ? SubscriptionLevel::prices : SubscriptionLevel::none;
}

// The symbols whose flag the command turned, in ascending byte order without repeats.
std::vector<std::string> record_changes(MarketDataKind kind, const std::vector<std::string>& subscribe,
                                        const std::vector<std::string>& unsubscribe, RequestedKindsTable& requested) {
    std::vector<std::string> changed;
    // The flag is set and its old value compared in one step, so a repeated subscribe changes
    // nothing. A symbol in both lists ends released, since the unsubscribes run second: starting
    // from false, its flag goes true, then false, and it is recorded twice.
    auto turn = [&](const std::string& symbol, bool wanted) {
        bool& flag = flag_of(requested[symbol], kind);
        if (std::exchange(flag, wanted) != wanted) changed.push_back(symbol);
    };
    for (const auto& symbol : subscribe) turn(symbol, true);
    for (const auto& symbol : unsubscribe) turn(symbol, false);
    // unique drops only equal neighbours, so the sort must come first.
    std::ranges::stable_sort(changed);
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

// The contracts of one level, their canonical symbols for the log, and the symbols the
// command named them by.
struct LevelBatch {
    std::vector<std::uint32_t> contract_ids;
    std::vector<std::string> symbols;
    std::vector<std::string> requested;

    void add(const std::string& symbol, const ResolvedContract& contract) {
        contract_ids.push_back(contract.cqg_contract_id);
        symbols.push_back(contract.canonical_symbol);
        requested.push_back(symbol);
    }
};

template <class T>
std::string list_text(const std::vector<T>& items) {
    std::string text = "[";
    for (const auto& item : items) {
        if (text.size() > 1) text += ",";
        if constexpr (std::is_same_v<T, std::string>) text += item;
        else text += std::to_string(item);
    }
    return text + "]";
}

// A failed command leaves no symbol wanted that it did not subscribe: the request is
// answered with the error and taken back, and a later one must find the flag clear to
// subscribe for real. What it released stays released.
void clear_unsent(MarketDataKind kind, const std::vector<std::string>& changed, const std::vector<std::string>& sent,
                  RequestedKindsTable& requested) {
    for (const auto& symbol : changed) {
        auto entry = requested.find(symbol);
        // A released symbol is passed over here: its entry is gone or its flag is already false.
        if (entry == requested.end() || !flag_of(entry->second, kind)) continue;
        if (std::ranges::find(sent, symbol) != sent.end()) continue;
        flag_of(entry->second, kind) = false;
        // The entry stays while the other kind is wanted: a failed depth request on a symbol with
        // prices leaves prices set.
        if (level_of(entry->second) == SubscriptionLevel::none) requested.erase(entry);
    }
}

// Resolves what the changed symbols need and sends the three batches; `sent` gathers the
// symbols of each batch written.
asio::awaitable<Result<std::monostate, ApiError>> subscribe_changes(const std::vector<std::string>& changed,
                                                                    const ServerMsgContext& session,
                                                                    RequestedKindsTable& requested,
                                                                    std::chrono::milliseconds resolution_wait,
                                                                    std::vector<std::string>& sent) {
    auto& cache = session.contracts;
    std::vector<std::string> to_resolve;
    // A symbol being released is not resolved: if the session never knew its contract, there is no
    // subscription to undo.
    for (const auto& symbol : changed)
        if (level_of(requested[symbol]) != SubscriptionLevel::none && !cache.resolved_by_symbol.contains(symbol))
            to_resolve.push_back(symbol);
    if (!to_resolve.empty()) {
        auto resolved = co_await resolve_contracts_batch(session, to_resolve, resolution_wait);
        if (!resolved) co_return std::move(resolved).error();
        // Stored under the canonical symbol, the key by which the loop below looks each changed
        // symbol up.
        for (const auto& contract : *resolved) remember_resolved_contract(cache, contract.canonical_symbol, contract);
    }

    LevelBatch prices, depth, none;
    for (const auto& symbol : changed) {
        // Read anew after the wait, so the batches follow the flags as they stand now. Dropping
        // depth while prices stay wanted gives the prices level, so that symbol goes into the
        // prices batch and not the unsubscribe one.
        const auto level = level_of(requested[symbol]);
        auto known = cache.resolved_by_symbol.find(symbol);
        // Still unknown: a wanted symbol keeps its flag but gets no frame, and a released one just
        // loses its entry.
        if (known == cache.resolved_by_symbol.end()) {
            if (level == SubscriptionLevel::none) requested.erase(symbol);
            continue;
        }
        switch (level) {
            case SubscriptionLevel::none:
                none.add(symbol, known->second);
                // The entry goes before the unsubscribe frame is written, and a failed write does
                // not bring it back.
                requested.erase(symbol);
                session.market_data.dom_counters.erase(symbol);
                break;
            case SubscriptionLevel::prices: prices.add(symbol, known->second); break;
            case SubscriptionLevel::depth: depth.add(symbol, known->second); break;
        }
    }

    struct Send {
        const LevelBatch& batch;
        SubscriptionLevel level;
        std::optional<std::uint32_t> dom_type;
        std::string_view sent_line;
    };
    // The elements refer to the batches above instead of copying them, so the batches must stay
    // unchanged until the loop ends.
    const std::array<Send, 3> sends{{
        {prices, SubscriptionLevel::prices, std::nullopt, "CQG market-data subscribe batch sent"},
        {depth, SubscriptionLevel::depth, dom_subscription_type, "CQG DOM subscribe batch sent"},
        {none, SubscriptionLevel::none, std::nullopt, "CQG market-data unsubscribe batch sent"},
    }};
    for (const auto& send : sends) {
        if (send.batch.contract_ids.empty()) continue;
        auto written = co_await send_market_data_subscriptions(session.connection, send.batch.contract_ids, send.level,
                                                               send.dom_type);
        if (!written) co_return written;
        // Noted only after a successful write: if the prices batch goes out and the depth batch
        // fails, the flags this command set are kept for the first and cleared for the second.
        sent.insert(sent.end(), send.batch.requested.begin(), send.batch.requested.end());
        subscription_log.info(send.sent_line, {{"broker_instance", session.broker_instance},
                                               {"username", session.username},
                                               {"count", std::to_string(send.batch.contract_ids.size())},
                                               {"cqg_contract_ids", list_text(send.batch.contract_ids)},
                                               {"symbols", list_text(send.batch.symbols)}});
    }
    co_return std::monostate{};
}

}  // namespace

asio::awaitable<Result<std::monostate, ApiError>> send_market_data_subscriptions(
    CqgConnection& connection, const std::vector<std::uint32_t>& contract_ids, SubscriptionLevel level,
    std::optional<std::uint32_t> dom_subscription_type) {
    if (contract_ids.empty()) co_return std::monostate{};
    auto message = build_market_data_subscription_message(contract_ids, level, dom_subscription_type);
    auto bytes = vozira_shared::error::api(encode_client_msg(message), ErrorCode::unchecked("MD2106"));
    if (!bytes) co_return std::move(bytes).error();
    // Success means that the frame was written; CQG's answer is not awaited here.
    if (auto ec = co_await connection.write(*bytes))
        co_return vozira_shared::error::into_api_error("WS0002", ec.message());
    co_return std::monostate{};
}

asio::awaitable<Result<std::monostate, ApiError>> apply_market_data_action(
    MarketDataKind kind, const std::vector<std::string>& subscribe, const std::vector<std::string>& unsubscribe,
    const ServerMsgContext& session, RequestedKindsTable& requested, std::chrono::milliseconds resolution_wait) {
    const auto changed = record_changes(kind, subscribe, unsubscribe, requested);
    // Kept outside the call so that the list survives a failure part way through the batches.
    std::vector<std::string> sent;
    auto applied = co_await subscribe_changes(changed, session, requested, resolution_wait, sent);
    if (!applied) clear_unsent(kind, changed, sent, requested);
    co_return applied;
}

}  // namespace ostrel::adapters::cqg
