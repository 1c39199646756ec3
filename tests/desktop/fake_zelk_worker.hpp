#pragma once
// A Zelk worker in the test's process: it answers the readiness probe, the endpoint push,
// the login, the metadata and the strategy-contract requests of the Zelk worker's subjects
// with what the test set for each (by default a successful sign-in of trader accounts A1
// and A2 with two products), and keeps the bodies it received per subject.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/shared/nats/nats_test_support.hpp"

namespace vk_test {

using Reply = std::optional<std::string>;

inline const std::string zelk_subject_prefix = "broker.zelk.default.";
inline constexpr std::string_view plain_ack = R"({"ok":true})";
inline const std::string product_list =
    R"({"ok":true,"data":[{"contract_multiplier":10,"exchange_name":"KMX","gtc_enabled":true,"option_type":null,)"
    R"("product_name":"cu","product_type":1,"tick_size":0.5,"underlying_product_name":"cu"},)"
    R"({"contract_multiplier":5,"exchange_name":" KMX ","gtc_enabled":false,"option_type":null,)"
    R"("product_name":"al","product_type":1,"tick_size":1,"underlying_product_name":"al"}]})";
inline const std::string contract_lists = R"({"ok":true,"data":{"contracts_by_product":{"KMX\\al":[],"KMX\\cu":[]}}})";
inline const std::string strategy_list = R"({"ok":true,"data":{"contracts":[],"st_group":"G1"}})";

inline std::string refusal(std::string_view code) {
    return std::string(R"({"ok":false,"error":{"errorCode":")") + std::string(code) +
           R"(","errorMsg":"refused","errorAction":"RETRY"}})";
}

// The Zelk worker's request subjects, each answered by what the test set for it (nothing:
// no answer); the bodies received are kept per subject.
class FakeZelkWorker {
public:
    explicit FakeZelkWorker(const std::string& url, const vozira_shared::nats::ClientOptions& options = fast_options()) {
        for (const auto& subject : names_) replies_[subject] = std::string(plain_ack);
        replies_["auth.login.req"] =
            R"({"ok":true,"data":{"token":"tok-1","userDetails":{"trader_accs":["A1","A2"]},"wsRttMs":3}})";
        replies_["metadata.product-list.req"] = product_list;
        replies_["metadata.enum-mappings.req"] = refusal("MD0001");
        replies_["metadata.contract-list.req"] = contract_lists;
        replies_["strategy.contract-list.req"] = strategy_list;
        for (const auto& subject : names_)
            workers_.emplace_back(std::make_unique<FakeWorker>(
                url, zelk_subject_prefix + subject, [this, subject](std::string_view) { return reply(subject); },
                options));
    }

    void answer(const std::string& subject, Reply reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard lock(mutex_);
        replies_[subject] = std::move(reply);
        delays_[subject] = delay;
    }
    std::vector<std::string> bodies(const std::string& subject) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == subject) return workers_[i]->bodies();
        return {};
    }

private:
    Reply reply(const std::string& subject) {
        std::chrono::milliseconds delay;
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            reply = replies_[subject];
            delay = delays_[subject];
        }
        std::this_thread::sleep_for(delay);
        return reply;
    }

    const std::vector<std::string> names_{"sys.ready.req",           "config.endpoints.upd",
                                          "auth.login.req",          "metadata.product-list.req",
                                          "metadata.enum-mappings.req", "metadata.contract-list.req",
                                          "strategy.contract-list.req"};
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::vector<std::unique_ptr<FakeWorker>> workers_;
};

}  // namespace vk_test
