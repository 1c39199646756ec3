#pragma once
// The constant application context the shell is built from: the embedded web pages and
// the security policy they are served with.

#include <string>

#include "desktop/shell/asset_table.hpp"

namespace vozira_kelvo::shell {

struct AppContext {
    AssetTable assets;
    std::string content_security_policy;

    static AppContext build();
};

}  // namespace vozira_kelvo::shell
