/*
 * Works out which contracts named in order statuses the session cannot resolve yet, builds what to
 * ask for them, and records the answers. An unresolved contract takes one of two ways: when its
 * status carries no metadata symbol, its id goes into a metadata request; when it carries one,
 * canonical symbols are built from that symbol and the exchanges already known for the product.
 * Both the second way and the reading of reports depend on the resolved symbols and route keys, so
 * a product found in neither yields nothing. The functions do no I/O and keep no state of their
 * own: the cache, the request states and the requested ids are passed in and changed in place.
 */
#include "workers/ostrel/adapters/cqg/session/contract_path.hpp"

#include <algorithm>
#include <set>

#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::cqg {

namespace {

using vozira_shared::utils::trim_white_space;

// The trimmed symbol of the first of the status's metadata for the contract; nothing when blank.
std::optional<std::string> status_metadata_symbol(const cqg_ws_envelope::OrderStatus& status, std::uint32_t id) {
    const auto* metadata = find_contract_metadata(status, id);
    // A missing metadata entry and an unset symbol count the same as a blank one, so callers test
    // a single result.
    if (!metadata || !metadata->has_contract_symbol()) return std::nullopt;
    return vozira_shared::utils::non_blank(metadata->contract_symbol());
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return vozira_shared::utils::to_ascii_lower(x) == vozira_shared::utils::to_ascii_lower(y);
           });
}

}  // namespace

// A status without an order still yields the ids of its trades. An order on contract 9 with trades
// on 7 and 9 gives 7, 9.
std::vector<std::uint32_t> contract_ids_from_status(const cqg_ws_envelope::OrderStatus& status) {
    std::vector<std::uint32_t> ids;
    if (status.has_order()) ids.push_back(status.order().contract_id());
    for (const auto& transaction : status.transaction_statuses())
        for (const auto& trade : transaction.trades())
            ids.push_back(trade.has_specific_contract_id() ? trade.specific_contract_id() : trade.contract_id());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Reads the attempt counts and times but does not raise them; two calls with the same arguments
// and no update between them return the same ids.
std::vector<std::uint32_t> collect_missing_contract_metadata_ids_for_request(const StatusList& statuses,
                                                                             const ResolvedContractCache& contracts,
                                                                             ContractMetadataRequests& requests,
                                                                             std::int64_t now) {
    std::vector<std::uint32_t> result;
    std::unordered_set<std::uint32_t> considered;
    for (const auto* status : statuses) {
        for (auto id : contract_ids_from_status(*status)) {
            if (contracts.resolved_by_contract_id.contains(id)) {
                // A resolved contract loses its attempt history along with its entry.
                requests.erase(id);
                continue;
            }
            // The id is marked as considered before the symbol is looked at, so the first status
            // naming an unresolved contract decides for the whole call, and later ones neither
            // repeat the id nor change the outcome.
            if (!considered.insert(id).second || status_metadata_symbol(*status, id)) continue;
            // Indexing creates the entry on first sight, with zero attempts and no request time,
            // which passes both tests below.
            const auto& state = requests[id];
            if (state.attempts >= contract_metadata_attempt_limit) continue;
            // With the last request at 10000, a call at 14999 still waits and one at 15000 asks
            // again. The test for a positive time lets a contract never asked for through whatever
            // the clock says.
            if (state.last_request_ms > 0 && now - state.last_request_ms < contract_metadata_retry_ms) continue;
            result.push_back(id);
        }
    }
    return result;
}

// An empty id list gives a message without requests.
ClientMsg build_contract_metadata_request(const std::vector<std::uint32_t>& contract_ids) {
    ClientMsg message;
    for (auto id : contract_ids) {
        auto& request = *message.add_information_requests();
        request.set_id(next_request_id());
        request.mutable_contract_metadata_request()->set_contract_id(id);
    }
    return message;
}

std::optional<std::pair<std::string, std::string>> parse_exchange_and_product(std::string_view key) {
    const auto cut = key.find('\\');
    if (cut == std::string_view::npos) return std::nullopt;
    const auto exchange = trim_white_space(key.substr(0, cut));
    const auto rest = key.substr(cut + 1);
    // With no second backslash, find returns npos and substr takes all the rest, so both "X\P" and
    // "X\P\D" give X and P.
    const auto product = trim_white_space(rest.substr(0, rest.find('\\')));
    if (exchange.empty() || product.empty()) return std::nullopt;
    return std::pair{std::string(exchange), std::string(product)};
}

std::vector<std::string> infer_exchange_roots_for_product(std::string_view product, const ResolvedContractCache& contracts,
                                                          const std::vector<std::string>& route_keys) {
    // The set both orders the exchanges and drops those found under several keys. It compares by
    // exact bytes, so two spellings of one exchange that differ in case stay apart.
    std::set<std::string> exchanges;
    auto consider = [&](std::string_view key) {
        auto parsed = parse_exchange_and_product(key);
        if (!parsed || !equals_ascii_case_insensitive(parsed->second, product)) return;
        if (vozira_shared::utils::equals_ignoring_ascii_case(parsed->first, "cqg")) return;
        exchanges.insert(std::move(parsed->first));
    };
    for (const auto& [key, contract] : contracts.resolved_by_symbol) consider(key);
    for (const auto& key : route_keys) consider(key);
    return {exchanges.begin(), exchanges.end()};
}

ResolutionSymbols collect_missing_resolution_symbols(const StatusList& statuses, const ResolvedContractCache& contracts,
                                                     const std::vector<std::string>& route_keys, ContractIds& requested) {
    ResolutionSymbols out;
    for (const auto* status : statuses) {
        for (auto id : contract_ids_from_status(*status)) {
            // Ids already in the requested set are passed over, so a contract is asked for once
            // until its id is taken out again.
            if (contracts.resolved_by_contract_id.contains(id) || requested.contains(id)) continue;
            auto symbol = status_metadata_symbol(*status, id);
            if (!symbol) continue;
            auto parsed = parse_product_and_contract_date(*symbol);
            if (!parsed) continue;
            auto exchanges = infer_exchange_roots_for_product(parsed->product, contracts, route_keys);
            // Leaves before the id is marked as requested, so a later call can try again once the
            // session knows an exchange for the product.
            if (exchanges.empty()) continue;
            // A product known under two exchanges gives two symbols for the same contract, one for
            // each candidate.
            for (const auto& exchange : exchanges)
                out.symbols.push_back(exchange + "\\" + parsed->product + "\\" + parsed->date);
            requested.insert(id);
            out.asked.insert(id);
        }
    }
    std::ranges::sort(out.symbols);
    out.symbols.erase(std::unique(out.symbols.begin(), out.symbols.end()), out.symbols.end());
    return out;
}

void clear_unresolved_requested_contract_ids(ContractIds& requested, const ContractIds& asked,
                                             const ContractIds& resolved) {
    // With 1 and 2 asked and only 2 resolved, 1 leaves the requested set and can be asked again,
    // while 2 stays. With nothing resolved, both leave.
    for (auto id : asked)
        if (resolved.empty() || !resolved.contains(id)) requested.erase(id);
}

ContractIds ingest_contract_metadata_reports(
    const google::protobuf::RepeatedPtrField<cqg_ws_envelope::InformationReport>& reports,
    ResolvedContractCache& contracts, const std::vector<std::string>& route_keys) {
    ContractIds recorded;
    for (const auto& report : reports) {
        if (!report.has_contract_metadata_report() || !report.contract_metadata_report().has_contract_metadata())
            continue;
        const auto& metadata = report.contract_metadata_report().contract_metadata();
        auto symbol = primary_contract_symbol(metadata);
        if (!symbol) continue;
        auto parsed = parse_product_and_contract_date(*symbol);
        if (!parsed) continue;
        auto exchanges = infer_exchange_roots_for_product(parsed->product, contracts, route_keys);
        if (exchanges.empty()) continue;
        // Only one canonical symbol is recorded for a contract, so among several exchanges the
        // first in byte order wins.
        const auto canonical = exchanges.front() + "\\" + parsed->product + "\\" + parsed->date;
        auto contract = resolved_contract_from_metadata(metadata, canonical);
        // Keeps CQG's own symbol beside the canonical one; it has to be set before the contract is
        // moved into the cache below.
        contract.cqg_symbol = *symbol;
        recorded.insert(remember_resolved_contract(contracts, canonical, std::move(contract)).cqg_contract_id);
    }
    return recorded;
}

}  // namespace ostrel::adapters::cqg
