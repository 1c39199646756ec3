/*
 * Pairs the embedded pages with a security policy derived from their inline script hashes.
 */
#include "desktop/shell/app_context.hpp"

#include "desktop/shell/page_security.hpp"

namespace vozira_kelvo::shell {

AppContext AppContext::build() {
    return AppContext{AssetTable(embedded_assets()), shell::content_security_policy(inline_script_hashes())};
}

}  // namespace vozira_kelvo::shell
