/*
 * Serves the strategy contract list from a shared cache and sends creates, updates and deletes to
 * the worker. Each call is refused first unless the configured mode is the strategy one. A change
 * reads the cache's generation, awaits the worker, lets `settled` judge the outcome and then
 * patches the cache; the list load uses the same generation to notice a change that overtook it.
 */
#include "desktop/services/strategy_services/strategy_contract_service.hpp"

#include "shared/domain/strategy/strategy_mode.hpp"

namespace vozira_kelvo::services::strategy_services {

namespace asio = boost::asio;
using vozira_shared::nats::AckFailure;

namespace {

std::optional<ApiError> refusal_in(const infra::config::ModeConfig& mode) {
    if (vozira_shared::domain::strategy::is_zelk_strategy_mode(mode.mode_id, mode.mode_type)) return std::nullopt;
    return ApiError::from_code("ST0005").with_var("mode", mode.mode_id);
}

// The change's result; a change the worker may have carried out without saying so leaves
// the cache unknown, so it goes.
template <class T>
Result<T, ApiError> settled(Result<T, AckFailure> outcome, state::StrategyContractState& cache) {
    // Only an unknown outcome empties the cache; a failure known not to have taken effect leaves
    // the cached list as it was.
    if (outcome) return std::move(outcome).value();
    if (outcome.error().outcome_unknown) cache.invalidate();
    return std::move(outcome).error().error;
}

}  // namespace

asio::awaitable<Result<StrategyContractList, ApiError>> list_with_mode_and_fetch(infra::config::ModeConfig mode,
                                                                                 state::StrategyContractState& cache,
                                                                                 StrategyContractFetch fetch) {
    if (auto refused = refusal_in(mode)) co_return std::move(*refused);
    // Each round but the first follows a load that failed or was overtaken by a change.
    for (;;) {
        if (auto cached = cache.snapshot(); cached.is_fresh) co_return std::move(cached).list();
        // Without a guard another caller is loading: wait, then start over, since that load may
        // have failed and left nothing fresh.
        auto guard = cache.begin_load();
        if (!guard) {
            co_await cache.wait_for_inflight_load();
            continue;
        }
        // Looked at again under the guard, because another load may have finished between the
        // first look and `begin_load`.
        if (auto cached = cache.snapshot(); cached.is_fresh) co_return std::move(cached).list();
        // Must be read before the fetch: if it is 7 here and 8 when the list arrives, the list may
        // lack that change, so it is not stored and the loop loads again.
        const auto generation = cache.generation();
        auto fetched = co_await fetch();
        if (!fetched) co_return std::move(fetched).error();
        if (auto stored = cache.replace_if_generation(generation, std::move(fetched).value()))
            co_return std::move(*stored).list();
    }
}

std::optional<ApiError> StrategyContractService::mode_refusal() {
    auto mode = config_.get_mode();
    if (!mode) return std::move(mode).error();
    return refusal_in(*mode);
}

asio::awaitable<Result<StrategyContractList, ApiError>> StrategyContractService::list(
    vozira_shared::nats::NatsConnectionManager& bus) {
    auto mode = config_.get_mode();
    if (!mode) co_return std::move(mode).error();
    const auto worker = zelk(bus);
    // The lambda borrows `worker`, which stays alive in this coroutine's frame until the awaited
    // list is done.
    const StrategyContractFetch fetch = [&worker] { return worker.request_list(); };
    co_return co_await list_with_mode_and_fetch(std::move(mode).value(), cache_, fetch);
}

asio::awaitable<Result<StrategyContract, ApiError>> StrategyContractService::create(
    vozira_shared::nats::NatsConnectionManager& bus, StrategyContract contract) {
    if (auto broken = contract.validate("ST0002"); !broken) co_return std::move(broken).error();
    if (auto refused = mode_refusal()) co_return std::move(*refused);
    const auto worker = zelk(bus);
    // Taken before the request goes out, so that the cache can tell whether it changed while the
    // answer was on its way.
    const auto asked_at = cache_.generation();
    auto outcome = co_await worker.request_create(std::move(contract));
    auto created = settled(std::move(outcome), cache_);
    if (created) cache_.upsert(*created, asked_at);
    co_return created;
}

asio::awaitable<Result<StrategyContract, ApiError>> StrategyContractService::update(
    vozira_shared::nats::NatsConnectionManager& bus, std::string original_name, std::string original_date,
    StrategyContract modified) {
    if (auto broken = modified.validate("ST0003"); !broken) co_return std::move(broken).error();
    if (auto refused = mode_refusal()) co_return std::move(*refused);
    const auto worker = zelk(bus);
    const auto asked_at = cache_.generation();
    // The original name and date are passed without a move, as the cache patch below needs them to
    // find the old entry, which `modified` may have renamed.
    auto outcome = co_await worker.request_update(original_name, original_date, std::move(modified));
    auto updated = settled(std::move(outcome), cache_);
    if (updated) cache_.replace_contract(original_name, original_date, *updated, asked_at);
    co_return updated;
}

asio::awaitable<Result<std::vector<std::string>, ApiError>> StrategyContractService::delete_contracts(
    vozira_shared::nats::NatsConnectionManager& bus, std::vector<std::string> keys) {
    if (auto refused = mode_refusal()) co_return std::move(*refused);
    const auto worker = zelk(bus);
    const auto asked_at = cache_.generation();
    // `keys` is not moved here, because the same keys are taken out of the cache afterwards.
    auto outcome = co_await worker.request_delete(keys);
    auto deleted = settled(std::move(outcome), cache_);
    if (deleted) cache_.remove_keys(keys, asked_at);
    co_return deleted;
}

}  // namespace vozira_kelvo::services::strategy_services
