#pragma once
// Stand-ins for the shell's side of the page channel: a responder that records its one
// answer for the test to wait on, and an event delivery that records events (or refuses
// chosen topics by throwing, as a shell does).

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app/page_channel.hpp"
#include "shared/utils/clock.hpp"

namespace vk_test {

struct CallAnswer {
    enum class Kind { resolved, rejected };
    Kind kind;
    std::string json;
    friend bool operator==(const CallAnswer&, const CallAnswer&) = default;
};

inline CallAnswer resolved(std::string json) { return {CallAnswer::Kind::resolved, std::move(json)}; }
inline CallAnswer rejected(std::string json) { return {CallAnswer::Kind::rejected, std::move(json)}; }

inline std::ostream& operator<<(std::ostream& out, const CallAnswer& a) {
    return out << (a.kind == CallAnswer::Kind::resolved ? "resolve " : "reject ") << a.json;
}

class RecordingResponder final : public vozira_kelvo::app::Responder {
public:
    explicit RecordingResponder(std::promise<CallAnswer> promise) : promise_(std::move(promise)) {}
    void resolve(std::string body) override { settle(resolved(std::move(body))); }
    void reject(std::string value) override { settle(rejected(std::move(value))); }

private:
    // A second answer would break the promise's contract: set_value throws.
    void settle(CallAnswer answer) { promise_.set_value(std::move(answer)); }
    std::promise<CallAnswer> promise_;
};

// One page call and the future of its answer.
struct Call {
    vozira_kelvo::app::Invocation invocation;
    std::future<CallAnswer> answer;

    // The answer, or nothing when none came within the time.
    std::optional<CallAnswer> wait(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        if (answer.wait_for(within) != std::future_status::ready) return std::nullopt;
        return answer.get();
    }
};

inline Call make_call(std::string command, decltype(vozira_kelvo::app::Invocation::args) args = std::monostate{}) {
    std::promise<CallAnswer> promise;
    auto future = promise.get_future();
    return {vozira_kelvo::app::Invocation{std::move(command), std::move(args), "main",
                                            std::make_unique<RecordingResponder>(std::move(promise))},
            std::move(future)};
}

class RecordingEvents final : public vozira_kelvo::app::PageEvents {
public:
    struct Sent {
        std::string topic;
        std::string payload;
        friend bool operator==(const Sent&, const Sent&) = default;
    };

    explicit RecordingEvents(std::set<std::string> refused = {}) : refused_(std::move(refused)) {}

    using vozira_kelvo::app::PageEvents::emit;
    // Writes each event with the time of its emission.
    void emit(std::string_view topic, const vozira_kelvo::app::EventPayload& payload) override {
        std::lock_guard lock(mutex_);
        ++attempts_;
        if (refused_.count(std::string(topic))) throw std::runtime_error("event name refused");
        std::string text;
        payload.write(text, vozira_shared::utils::now_millis());
        sent_.push_back({std::string(topic), std::move(text)});
    }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> refused_;
    std::vector<Sent> sent_;
    int attempts_ = 0;
};

inline std::ostream& operator<<(std::ostream& out, const RecordingEvents::Sent& s) {
    return out << s.topic << " " << s.payload;
}

}  // namespace vk_test
