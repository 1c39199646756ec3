#pragma once
// A broker worker in the test's process: it answers the request subjects under its prefix
// (broker.<adapter>.<instance>.) with what the test set for each (nothing: no answer), and
// keeps the bodies it received per subject. FakeZelkWorker and FakeCqgWorker start it with
// the answers of a worker that signs in successfully.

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

inline constexpr std::string_view plain_ack = R"({"ok":true})";

inline std::string refusal(std::string_view code) {
    return std::string(R"({"ok":false,"error":{"errorCode":")") + std::string(code) +
           R"(","errorMsg":"refused","errorAction":"RETRY"}})";
}

class FakeAdapterWorker {
public:
    // `replies`: the first answer of each subject served, by subject after the prefix.
    FakeAdapterWorker(const std::string& url, const std::string& prefix, std::map<std::string, Reply> replies,
                      const vozira_shared::nats::ClientOptions& options = fast_options())
        : replies_(std::move(replies)) {
        for (const auto& [subject, reply] : replies_) {
            names_.push_back(subject);
            workers_.emplace_back(std::make_unique<FakeWorker>(
                url, prefix + subject, [this, subject](std::string_view) { return this->reply(subject); }, options));
        }
    }

    void answer(const std::string& subject, Reply reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard lock(mutex_);
        replies_[subject] = std::move(reply);
        delays_[subject] = delay;
    }
    // How many answers of `subject` have been given (a delayed one once its delay is over).
    int answered(const std::string& subject) {
        std::lock_guard lock(mutex_);
        return answered_[subject];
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
        std::lock_guard lock(mutex_);
        ++answered_[subject];
        return reply;
    }

    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, int> answered_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<FakeWorker>> workers_;
};

inline const std::string product_list =
    R"({"ok":true,"data":[{"contract_multiplier":10,"exchange_name":"KMX","gtc_enabled":true,"option_type":null,)"
    R"("product_name":"cu","product_type":1,"tick_size":0.5,"underlying_product_name":"cu"},)"
    R"({"contract_multiplier":5,"exchange_name":" KMX ","gtc_enabled":false,"option_type":null,)"
    R"("product_name":"al","product_type":1,"tick_size":1,"underlying_product_name":"al"}]})";
inline const std::string contract_lists = R"({"ok":true,"data":{"contracts_by_product":{"KMX\\al":[],"KMX\\cu":[]}}})";

}  // namespace vk_test
