/*
 * Takes in reported fills and keeps them as numbered versions. A report's keys are built first;
 * then, under the lock, it is matched by fill key against the latest version, or by repeat key
 * against the reports already seen, and ends up appended, normalized or ignored. A correction is
 * compared with the latest version and leaves the first one untouched, so a snapshot can give
 * both. Readers share the lock; ingest and clear hold it alone.
 */
#include "desktop/state/trades_state/trade_fill_state.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <utility>

#include "shared/utils/date.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

// A text field a report only ever fills in or changes, never erases.
bool take_present(std::optional<std::string>& field, const std::optional<std::string>& incoming) {
    if (!incoming || field == incoming) return false;
    field = incoming;
    return true;
}

template <class T>
bool take_different(T& field, const T& incoming) {
    if (field == incoming) return false;
    field = incoming;
    return true;
}

std::vector<TradeFillWithSeq> by_seq(std::vector<TradeFillWithSeq> versions) {
    std::ranges::stable_sort(versions, {}, &TradeFillWithSeq::seq);
    return versions;
}

}  // namespace

std::optional<std::string> TradeFillState::fill_key(const TradeFill& fill) {
    if (auto id = vozira_shared::utils::non_blank(fill.fill_id)) return "fill_id:" + *id;
    return std::nullopt;
}

std::optional<std::string> TradeFillState::repeat_key(const TradeFill& fill) {
    using vozira_shared::utils::non_blank;
    auto order = non_blank(fill.order_id);
    if (!order) order = non_blank(fill.client_order_id);
    const auto time = non_blank(fill.timestamp);
    if (!order || !time) return std::nullopt;
    std::array<char, 32> price{};
    // An absent price leaves its part of the key empty, so the same order, lots and time with a
    // known price count as another fill.
    const auto end = fill.price ? std::to_chars(price.begin(), price.end(), *fill.price).ptr : price.begin();
    // Separated by a character no identifier or time text carries.
    constexpr char unit = '\x1f';
    return *order + unit + std::to_string(fill.qty) + unit + std::string(price.begin(), end) + unit + *time;
}

std::optional<TradeFill> TradeFillState::corrected(const TradeFill& latest, const TradeFill& incoming) {
    TradeFill candidate = latest;
    bool changed = take_different(candidate.contract_id, incoming.contract_id);
    // Joined with |= so that every field is taken over; || would stop at the first change and
    // leave the later ones old.
    for (auto field : {&TradeFill::exchange_name, &TradeFill::product_name, &TradeFill::contract_date,
                       &TradeFill::broker_contract_symbol})
        changed |= take_present(candidate.*field, incoming.*field);
    // An absent price replaces a known one: the report says the price is not known.
    changed |= take_different(candidate.price, incoming.price);
    if (!changed) return std::nullopt;
    // Copied only after the change test: a report differing in nothing but latency is no
    // correction. Lots, order ids and trade date stay as in the latest version.
    candidate.latency = incoming.latency;
    return candidate;
}

TradeFillIngestOutcome TradeFillState::ingest(TradeFill fill) {
    using Kind = TradeFillIngestOutcome::Kind;
    fill.trade_date = vozira_shared::utils::normalize_date_only_opt(fill.trade_date);
    const auto key = fill_key(fill);
    auto repeat = key ? std::nullopt : repeat_key(fill);
    std::unique_lock lock(mutex_);
    if (key) {
        if (auto known = latest_.find(*key); known != latest_.end()) {
            auto candidate = corrected(known->second.fill, fill);
            if (!candidate) return {Kind::ignored, std::nullopt};
            // The next report is compared with this version: a price going 10, 11, 10 makes two
            // corrections, of which normalizations_ keeps the last.
            known->second = TradeFillWithSeq{seq_.take(), std::move(*candidate)};
            normalizations_.insert_or_assign(*key, known->second);
            return {Kind::normalized, known->second};
        }
    } else if (repeat && !unnamed_.insert(std::move(*repeat)).second) {
        return {Kind::ignored, std::nullopt};
    }
    // A fill with neither key also gets here, so each delivery of it is stored anew.
    TradeFillWithSeq version{seq_.take(), std::move(fill)};
    fills_.push_back(version);
    if (key) latest_.emplace(*key, version);
    return {Kind::appended, std::move(version)};
}

dtos::trades_dtos::TradeFillSnapshot TradeFillState::snapshot() const {
    dtos::trades_dtos::TradeFillSnapshot out;
    {
        std::shared_lock lock(mutex_);
        out.fills = fills_;
        out.normalization_updates.reserve(normalizations_.size());
        for (const auto& [key, version] : normalizations_) out.normalization_updates.push_back(version);
        out.last_seq = seq_.last_seq();
    }
    // Sorted on the copies, after the lock is released; the normalizations come out of a hash map
    // in no useful order.
    out.fills = by_seq(std::move(out.fills));
    out.normalization_updates = by_seq(std::move(out.normalization_updates));
    return out;
}

void TradeFillState::clear() {
    std::unique_lock lock(mutex_);
    fills_.clear();
    latest_.clear();
    normalizations_.clear();
    unnamed_.clear();
}

}  // namespace vozira_kelvo::state
