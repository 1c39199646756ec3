/*
 * Answers requests for contracts of products from the shared contract state first, and asks a
 * worker only for what that state does not hold. contract_list is the centre: it splits the keys
 * into held and missing, fetches the missing ones by the route the mode selects, stores them and
 * merges both halves. The option id lookup and the background preload both go through it, so they
 * fill the same state. Parsing an id and searching read that state and never fetch. The state's
 * generation number links a fetch to the state it was begun for, so a clear in between is noticed.
 */
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

#include "desktop/app/async_runtime.hpp"
#include "desktop/domain/metadata_dm/contract_keys.hpp"
#include "desktop/services/broker_services/zelk_service.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::metadata_services {

namespace asio = boost::asio;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace mdm = domain::metadata_dm;

namespace {

constexpr vozira_shared::utils::Logger metadata_log{"vozira_kelvo::services::metadata_services"};

// An unreadable contract-list reply; a code outside the catalogue ("Unknown error").
constexpr auto unreadable_contract_list = vozira_shared::error::ErrorCode::unchecked("MD0007");

constexpr std::size_t default_search_limit = 100;
constexpr std::size_t max_search_limit = 500;
// Candidates collected per result asked for, before ranking.
constexpr std::size_t search_candidates_per_result = 3;

using Candidate = state::ContractMetadataState::Found;

// Without a scope, a query whose letters name a product family exactly ("au" of "au 2501")
// keeps only that family's contracts, when any matched.
void narrow_to_product_family(std::vector<Candidate>& candidates, std::string_view head) {
    // A head that is empty or contains a dot cannot be compared with a product token, so the
    // candidates are left as they are.
    if (head.empty() || head.find('.') != std::string_view::npos) return;
    auto in_family = [head](const Candidate& c) { return mdm::extract_product_token(c.first) == head; };
    // Checked before anything is erased: letters that name no family among the candidates must not
    // empty the result. With candidates of "au" and "ag", the head "au" drops "ag", while the head
    // "a" equals neither token and keeps both.
    if (std::ranges::none_of(candidates, in_family)) return;
    std::erase_if(candidates, [&](const Candidate& c) { return !in_family(c); });
}

// By rank, then contract date, then product key; equal ones keep their order.
void rank(std::vector<Candidate>& candidates, const mdm::ContractQuery& query) {
    // Sorting works on small records that point into the candidate vector, so each rank is
    // computed once and no contract is moved during the sort. The vector must not grow, shrink or
    // be reassigned while these pointers are in use.
    struct Ranked {
        mdm::SearchRank rank;
        Candidate* candidate;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (auto& c : candidates)
        ranked.push_back({search_rank(mdm::extract_product_token(c.first), mdm::ContractForms(c.first, c.second), query), &c});
    std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
        // std::tie compares field by field, so the date decides only between equal ranks and the
        // product key only between equal dates.
        return std::tie(a.rank, a.candidate->second.contract_date, a.candidate->first) <
               std::tie(b.rank, b.candidate->second.contract_date, b.candidate->first);
    });
    std::vector<Candidate> sorted;
    sorted.reserve(candidates.size());
    // Moving out through the pointers empties the old elements, which is harmless because the
    // whole vector is replaced right after.
    for (auto& r : ranked) sorted.push_back(std::move(*r.candidate));
    candidates = std::move(sorted);
}

// Takes the candidate by value so that its strings can be moved into the item instead of copied.
mdm::ContractSearchItemDto search_item(Candidate candidate) {
    auto& [product_key, contract] = candidate;
    std::optional<double> strike;
    // A strike that is NaN or infinite is left out, so the item carries either a finite number or
    // none.
    if (contract.strike_price && std::isfinite(*contract.strike_price)) strike = contract.strike_price;
    // The elements of a braced list are evaluated from left to right, so the id is built from the
    // product key and the date before the following elements move those strings away. Reordering
    // the fields could build the id from emptied strings.
    return {mdm::contract_id(product_key, contract.contract_date), std::move(product_key),
            std::move(contract.contract_date), std::move(contract.contract_term), contract.c_p, strike,
            std::move(contract.expiry_date)};
}

}  // namespace

std::vector<std::string> contract_preload_codes(const std::vector<Product>& products) {
    std::vector<std::string> codes;
    for (const auto& product : products)
        if (auto code = mdm::preload_product_code(product)) codes.push_back(std::move(*code));
    std::ranges::sort(codes);
    // std::unique removes only neighbouring repeats, so it depends on the sort just before it.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Splits the id and looks the contract up under the first two segments joined by a backslash:
// "EX\au\2501" is sought under the key "EX\au" with the date "2501".
std::optional<ParsedOptionContract> parse_contract(const state::ContractMetadataState& contracts,
                                                   std::string_view contract_id) {
    auto parts = mdm::split_contract_id(contract_id);
    if (!parts) return std::nullopt;
    auto found = contracts.find_contract(parts->exchange + "\\" + parts->product, parts->contract_date);
    if (!found || !found->c_p || !found->strike_price) return std::nullopt;
    // Kind and strike are copied out first because the contract itself is moved into the result
    // below.
    const auto kind = *found->c_p;
    const double strike = *found->strike_price;
    return ParsedOptionContract{std::move(*found), std::move(parts->exchange), std::move(parts->product),
                                std::move(parts->contract_date), kind, strike};
}

Task<ContractLists> ContractMetadataManager::contract_list(std::vector<std::string> product_keys) {
    // The mode is read before the state is consulted, so a failed read fails the call even when
    // all the lists are held.
    auto mode = deps_.config.get_mode();
    if (!mode) co_return std::move(mode).error();
    ContractLists answer;
    std::vector<std::string> missing;
    for (auto& key : product_keys) {
        // Skips a repeated key only when its list was already found in the state; a repeated
        // missing key goes into the request again.
        if (answer.contains(key)) continue;
        if (auto held = deps_.contracts.get_contracts(key)) answer.insert_or_assign(std::move(key), std::move(*held));
        else missing.push_back(std::move(key));
    }
    // With everything held, the call ends here without suspending and without needing a
    // connection.
    if (missing.empty()) co_return answer;
    // Read before the request: lists asked for before a clear are never stored after it.
    const auto generation = deps_.contracts.generation();
    const bool zelk_mode = config_services::is_zelk_mode(*mode);
    auto fetched = co_await fetch_missing_contracts(missing, zelk_mode);
    if (!fetched) co_return std::move(fetched).error();
    // Stored before the loop below moves the lists into the answer; the other way round the state
    // would receive emptied lists.
    deps_.contracts.upsert_contracts(*fetched, generation);
    for (auto& [key, list] : *fetched) answer.insert_or_assign(key, std::move(list));
    co_return answer;
}

// Chooses the route by mode. The keys are taken by reference, which holds because the caller keeps
// them in its own coroutine frame until this call has finished.
Task<ContractLists> ContractMetadataManager::fetch_missing_contracts(const std::vector<std::string>& missing,
                                                                     bool zelk_mode) {
    if (zelk_mode) co_return co_await request_adapter_contract_list(missing);
    const auto serving = domain::broker_dm::first_connected_cqg(deps_.connections.all_records());
    // Having no connected CQG connection is not an error: the answer is empty, so the caller
    // returns just the lists it already held.
    if (!serving) co_return ContractLists{};
    auto loaded = co_await deps_.runtimes.load_contracts(serving->connection_id, missing);
    if (!loaded) co_return std::move(loaded).error();
    co_return std::move(loaded->contracts_by_product);
}

// Prepares the adapter context and the bus client before sending, and either one failing ends the
// call with its error. The keys travel as one JSON text, so one request covers them all.
Task<ContractLists> ContractMetadataManager::request_adapter_contract_list(const std::vector<std::string>& missing) {
    auto context = broker_services::prepare_adapter_context(deps_.sessions, deps_.config);
    if (!context) co_return std::move(context).error();
    auto client = deps_.bus().ensure_client();
    if (!client) co_return std::move(client).error();
    const ostrel::GetMetaDataRequest query{"contract_list", vozira_shared::json::write_text(missing), context->token};
    auto reply = co_await vozira_shared::nats::request_ack<ostrel::ContractsByProduct>(
        *client, context->subjects.contract_list(), query, "MD0001", unreadable_contract_list);
    if (!reply) co_return std::move(reply).error();
    // The sort is stable, so contracts of the same date, such as options that differ in strike,
    // stay in the order the reply gave them.
    for (auto& [key, list] : reply->contracts_by_product)
        std::ranges::stable_sort(list, {}, &ostrel::Contract::contract_date);
    co_return std::move(reply->contracts_by_product);
}

Task<std::vector<std::string>> ContractMetadataManager::resolve_contract_ids_for_kind(std::string product_key,
                                                                                    OptionKind kind) {
    // The key is copied into the list, not moved, because it is needed again to find the product
    // in the answer and to build the ids.
    std::vector<std::string> keys{product_key};
    auto lists = co_await contract_list(std::move(keys));
    if (!lists) co_return std::move(lists).error();
    std::vector<std::string> ids;
    if (auto found = lists->find(product_key); found != lists->end())
        for (const auto& contract : found->second)
            if (contract.c_p == kind) ids.push_back(mdm::contract_id(product_key, contract.contract_date));
    co_return ids;
}

void ContractMetadataManager::preload_contracts_for_products_background(const std::vector<Product>& products) {
    if (products.empty()) return;
    auto codes = contract_preload_codes(products);
    if (codes.empty()) {
        metadata_log.info("[metadata] contract preload skipped: no valid product codes");
        return;
    }
    // Rounds up to whole batches: with 12 codes to a batch, 25 codes give (25 + 11) / 12 = 3.
    const auto batches = (codes.size() + contract_preload_batch - 1) / contract_preload_batch;
    metadata_log.info("[metadata] contract preload started: " + std::to_string(codes.size()) + " products in " +
                      std::to_string(batches) + " batches");
    // The generation is read here, when the load is requested, not when the coroutine first runs,
    // so a clear between the two also stops the load. The task is detached and uses this object's
    // members, so the manager must outlive it.
    asio::co_spawn(app::async_runtime(), preload_in_batches(std::move(codes), deps_.contracts.generation()), asio::detached);
}

asio::awaitable<void> ContractMetadataManager::preload_in_batches(std::vector<std::string> codes,
                                                                std::uint64_t generation) {
    // The span looks into the parameter `codes`, which lives in the coroutine's frame and so stays
    // valid across the suspensions below.
    const std::span<const std::string> all(codes);
    for (std::size_t start = 0; start < all.size(); start += contract_preload_batch) {
        // Checked before each batch: a batch already under way finishes, but no further one is
        // asked for on behalf of a cleared state.
        if (deps_.contracts.generation() != generation) {
            metadata_log.info("[metadata] contract preload stopped: the contract cache was cleared");
            co_return;
        }
        // The last batch may be short: with 25 codes the batches start at 0, 12 and 24, and the
        // third holds min(12, 1) = 1 code.
        const auto batch = all.subspan(start, std::min(contract_preload_batch, all.size() - start));
        std::vector<std::string> keys(batch.begin(), batch.end());
        auto loaded = co_await contract_list(std::move(keys));
        if (!loaded) metadata_log.warn("[metadata] contract preload batch failed: " + loaded.error().log_text());
        // Goes back through the executor's queue between batches. A batch whose lists are all held
        // never suspends in contract_list, so without this a long run of them would keep other
        // work waiting.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    metadata_log.info("[metadata] contract preload finished");
}

// Collects more candidates than asked for, ranks them and then cuts to the limit, so the cut drops
// the worst ranked rather than the last found.
std::vector<mdm::ContractSearchItemDto> ContractMetadataManager::search_contracts(
    const mdm::ContractSearchRequest& req) const {
    const auto query = mdm::ContractQuery::of(req.query);
    if (query.text.empty()) return {};
    // The limit is kept between 1 and 500: 0 becomes 1, 1000 becomes 500, and none given means
    // 100, for which up to 300 candidates are requested below.
    const auto limit = std::clamp<std::size_t>(req.limit.value_or(default_search_limit), 1, max_search_limit);
    std::optional<std::string> scope;
    if (req.product_code) {
        const auto trimmed = vozira_shared::utils::trim_white_space(*req.product_code);
        // A product code made of white space counts as no scope, which also leaves the narrowing
        // by product family in force.
        if (!trimmed.empty()) scope = std::string(trimmed);
    }
    auto candidates = deps_.contracts.search_contracts(scope, query, search_candidates_per_result * limit);
    if (!scope) narrow_to_product_family(candidates, mdm::split_alpha_numeric_query(query.compact).first);
    rank(candidates, query);
    if (candidates.size() > limit) candidates.resize(limit);
    std::vector<mdm::ContractSearchItemDto> items;
    items.reserve(candidates.size());
    for (auto& candidate : candidates) items.push_back(search_item(std::move(candidate)));
    return items;
}

}  // namespace vozira_kelvo::services::metadata_services
