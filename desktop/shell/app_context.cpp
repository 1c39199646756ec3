#include "desktop/shell/app_context.hpp"

namespace vozira_kelvo::shell {

AppContext AppContext::build() {
    return AppContext{
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vozira Kelvo</title></head>"
        "<body><main><h1>Vozira Kelvo</h1><p>Sign in</p></main></body></html>"};
}

}  // namespace vozira_kelvo::shell
