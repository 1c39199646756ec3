#pragma once
// The level filter of the log output, parsed from a directive list such as
// "warn,vozira_shared::error=debug": a bare level applies to every target, a
// "target=level" directive to that target and the targets below it ("a::b" covers
// "a::b::c"); the longest matching target wins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/utils/logging.hpp"

namespace vozira_shared::utils {

class LogFilter {
public:
    // Levels are trace, debug, info, warn, error and off, in any case. Nothing when the
    // list holds no directive or any directive is malformed: the caller then falls back
    // to its default as a whole rather than keeping half a filter.
    static std::optional<LogFilter> parse(std::string_view text);

    bool enabled(LogLevel level, std::string_view target) const;

private:
    // The lowest level let through; off is one past error.
    using Threshold = std::uint8_t;
    static constexpr Threshold off = static_cast<Threshold>(LogLevel::error) + 1;

    struct Directive {
        std::string target;
        Threshold threshold;
    };

    static std::optional<Threshold> parse_level(std::string_view word);
    Threshold threshold_for(std::string_view target) const;

    Threshold base_ = off;  // for targets no directive names
    std::vector<Directive> directives_;
};

}  // namespace vozira_shared::utils
