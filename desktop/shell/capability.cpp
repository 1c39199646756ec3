#include "desktop/shell/capability.hpp"

#include <algorithm>
#include <array>

namespace vozira_kelvo::shell {

bool is_allowed_operation(std::string_view operation) {
    static constexpr std::array<std::string_view, 11> allowed{
        "app:getName",      "app:getVersion",  "app:getReleaseBaseUrl", "event:listen",     "event:unlisten", "updater:check",
        "updater:download", "updater:install", "process:exit",          "process:relaunch", "opener:openUrl",
    };
    return std::ranges::find(allowed, operation) != allowed.end();
}

bool opener_scope_allows(std::string_view url) {
    static constexpr std::array<std::string_view, 4> prefixes{"mailto:", "tel:", "http://", "https://"};
    return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return url.starts_with(prefix); });
}

}  // namespace vozira_kelvo::shell
