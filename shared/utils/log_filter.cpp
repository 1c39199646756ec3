/*
 * Turns a comma-separated list of directives into a filter, then answers whether a record of a
 * given level and target passes it. Parsing is all or nothing: one bad directive discards the
 * whole list. Lookups compare numeric thresholds and only read the parsed state.
 */
#include "shared/utils/log_filter.hpp"

#include <array>

#include "shared/utils/ascii.hpp"

namespace vozira_shared::utils {

namespace {

constexpr std::string_view trim_ascii_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "a::b" covers "a::b" and "a::b::c", not "a::bc".
bool covers(std::string_view prefix, std::string_view target) {
    return target.starts_with(prefix) &&
           (target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::"));
}

bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    for (char c : target)
        if (c == ' ' || c == '\t' || c == '=') return false;
    return true;
}

}  // namespace

// The position in the array is the threshold, so the names must keep LogLevel's order with "off"
// last: "WARN" gives 3 and "off" gives 5.
std::optional<LogFilter::Threshold> LogFilter::parse_level(std::string_view word) {
    static constexpr std::array<std::string_view, off + 1> names{"trace", "debug", "info", "warn", "error", "off"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (equals_ignoring_ascii_case(word, names[i])) return static_cast<Threshold>(i);
    return std::nullopt;
}

// "warn,db=debug" sets the base to 3 and adds db with 1. Of several bare levels the last one
// stands; with none the base stays off, so "db=debug" alone silences the other targets.
std::optional<LogFilter> LogFilter::parse(std::string_view text) {
    LogFilter filter;
    bool any = false;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto directive = trim_ascii_spaces(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (directive.empty()) continue;  // "info," is still one directive
        any = true;
        // The split is at the first '=', so "a=b=debug" is rejected: "b=debug" is no level.
        auto eq = directive.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(directive);
            if (!level) return std::nullopt;
            filter.base_ = *level;
            continue;
        }
        auto target = trim_ascii_spaces(directive.substr(0, eq));
        auto level = parse_level(trim_ascii_spaces(directive.substr(eq + 1)));
        if (!valid_target(target) || !level) return std::nullopt;
        filter.directives_.push_back({std::string(target), *level});
    }
    if (!any) return std::nullopt;
    return filter;
}

LogFilter::Threshold LogFilter::threshold_for(std::string_view target) const {
    const Directive* best = nullptr;
    // Covering prefixes of equal length are the same text, so >= lets the later duplicate win:
    // "db=info,db=trace" gives trace.
    for (const auto& d : directives_)
        if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
    return best ? best->threshold : base_;
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
    // error is 4 and off is 5, so no level reaches an off threshold.
    return static_cast<Threshold>(level) >= threshold_for(target);
}

}  // namespace vozira_shared::utils
