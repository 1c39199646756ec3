#pragma once
// Page events written as the event bus writes them, each into one reused text and then
// dropped: the work measured is the writing, not a page's.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "desktop/app/page_channel.hpp"
#include "shared/utils/clock.hpp"

namespace vk_bench {

class WrittenEvents final : public vozira_kelvo::app::PageEvents {
public:
    using vozira_kelvo::app::PageEvents::emit;
    void emit(std::string_view, const vozira_kelvo::app::EventPayload& payload) override {
        text_.clear();
        payload.write(text_, vozira_shared::utils::now_millis());
        benchmark::DoNotOptimize(text_.data());
    }

private:
    std::string text_;
};

}  // namespace vk_bench
