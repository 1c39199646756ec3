#pragma once
// Starting again a worker that ended on its own. How often: at most `limit` starts within
// any `window`; an end beyond that leaves the worker down, so a worker that keeps dying is
// not started over and over. What a start is (the worker launched and signed in again) and
// whether the worker is still wanted belong to its owner: the sign-in for the Zelk worker,
// the connection for a worker of mode `vj`.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"

namespace vozira_kelvo::services::broker_services {

inline constexpr std::uint32_t worker_relaunch_limit = 3;
inline constexpr std::chrono::minutes worker_relaunch_window{5};

class RelaunchBudget {
public:
    using Clock = std::chrono::steady_clock;

    RelaunchBudget(std::uint32_t limit, Clock::duration window) : limit_(limit), window_(window) {}

    // The number of this start among those within the window (1 to the limit), or none
    // once they are spent.
    std::optional<std::uint32_t> take(Clock::time_point now);
    // Every start forgotten (a new sign-in starts with the whole bound).
    void clear();
    std::uint32_t limit() const noexcept { return limit_; }

private:
    const std::uint32_t limit_;
    const Clock::duration window_;
    std::mutex lock_;
    std::deque<Clock::time_point> starts_;
};

// What starting one worker again means to its owner.
struct RelaunchPlan {
    // Still wanted: its trader still signed in, its connection still live.
    std::function<bool()> wanted;
    // One launch of the worker and the sign-in on it.
    std::function<boost::asio::awaitable<Result<std::monostate, ApiError>>()> start_again;
    // Each start's number, and the bound spent.
    std::function<void(vozira_shared::nats::nats_payload::ostrel::WorkerRelaunch)> show;
};

// The relaunches of the workers of one owner, each key with a bound of its own.
class WorkerRelauncher {
public:
    explicit WorkerRelauncher(std::chrono::milliseconds pause,  // after a start that failed
                              std::uint32_t limit = worker_relaunch_limit,
                              RelaunchBudget::Clock::duration window = worker_relaunch_window)
        : pause_(pause), limit_(limit), window_(window) {}

    // The worker of `key` ended on its own: while it is wanted, it is started again on the
    // program's runtime until a start succeeds or the bound is spent, with a pause after
    // each failed start. Nothing happens while a relaunch of the key runs (that relaunch
    // meets this end in its own attempt); an end that comes just as one succeeded is taken
    // up by it.
    void relaunch(BrokerWorkerSupervisor& workers, const std::string& key, RelaunchPlan plan);
    // The key's starts forgotten (a new sign-in starts with the whole bound).
    void reset(const std::string& key);

private:
    boost::asio::awaitable<void> run(BrokerWorkerSupervisor& workers, std::string key, RelaunchPlan plan);
    // True once started again; false when given up or no longer wanted.
    boost::asio::awaitable<bool> within_bound(const std::string& key, const RelaunchPlan& plan);
    RelaunchBudget& budget(const std::string& key);
    // False when a relaunch of the key runs already.
    bool begin(const std::string& key);
    void end(const std::string& key);

    const std::chrono::milliseconds pause_;
    const std::uint32_t limit_;
    const RelaunchBudget::Clock::duration window_;
    std::mutex lock_;
    std::map<std::string, std::unique_ptr<RelaunchBudget>> budgets_;
    std::set<std::string> running_;
};

}  // namespace vozira_kelvo::services::broker_services
