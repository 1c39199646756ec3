#include "desktop/services/broker_services/worker_relaunch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/broker_services/broker_worker_log.hpp"

namespace vozira_kelvo::services::broker_services {

namespace asio = boost::asio;

std::optional<std::uint32_t> RelaunchBudget::take(Clock::time_point now) {
    std::lock_guard lock(lock_);
    while (!starts_.empty() && now - starts_.front() >= window_) starts_.pop_front();
    if (starts_.size() >= limit_) return std::nullopt;
    starts_.push_back(now);
    return static_cast<std::uint32_t>(starts_.size());
}

void RelaunchBudget::clear() {
    std::lock_guard lock(lock_);
    starts_.clear();
}

void WorkerRelauncher::relaunch(BrokerWorkerSupervisor& workers, const std::string& key, RelaunchPlan plan) {
    if (!plan.wanted() || !begin(key)) return;
    asio::co_spawn(app::async_runtime(), run(workers, key, std::move(plan)), asio::detached);
}

void WorkerRelauncher::reset(const std::string& key) { budget(key).clear(); }

asio::awaitable<void> WorkerRelauncher::run(BrokerWorkerSupervisor& workers, std::string key, RelaunchPlan plan) {
    for (;;) {
        const bool started = co_await within_bound(key, plan);
        end(key);
        // An end passed over after the last start succeeded is taken up here.
        const bool ended_again = started && workers.worker_startup_failure_error(key).has_value();
        if (!ended_again || !begin(key)) co_return;
    }
}

asio::awaitable<bool> WorkerRelauncher::within_bound(const std::string& key, const RelaunchPlan& plan) {
    auto& starts = budget(key);
    for (;;) {
        if (!plan.wanted()) co_return false;
        const auto attempt = starts.take(RelaunchBudget::Clock::now());
        if (!attempt) {
            worker_log.error("[relaunch] The worker " + key + " ended " + std::to_string(limit_ + 1) +
                             " times within the bound; it stays down until it is signed in again.");
            plan.show({limit_, limit_, true});
            co_return false;
        }
        worker_log.warn("[relaunch] The worker " + key + " ended; starting it again (attempt " + std::to_string(*attempt) +
                        " of " + std::to_string(limit_) + ").");
        plan.show({*attempt, limit_, false});
        auto started = co_await plan.start_again();
        if (started) {
            worker_log.info("[relaunch] The worker " + key + " runs again and is signed in.");
            co_return plan.wanted();
        }
        worker_log.warn("[relaunch] Starting the worker " + key + " again failed: " + started.error().display_text());
        asio::steady_timer pause(co_await asio::this_coro::executor, pause_);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

RelaunchBudget& WorkerRelauncher::budget(const std::string& key) {
    std::lock_guard lock(lock_);
    auto& slot = budgets_[key];
    if (!slot) slot = std::make_unique<RelaunchBudget>(limit_, window_);
    return *slot;
}

bool WorkerRelauncher::begin(const std::string& key) {
    std::lock_guard lock(lock_);
    return running_.insert(key).second;
}

void WorkerRelauncher::end(const std::string& key) {
    std::lock_guard lock(lock_);
    running_.erase(key);
}

}  // namespace vozira_kelvo::services::broker_services
