#pragma once
// The constant application context the shell is built from. Until the embedded asset table
// exists it carries one minimal page, served for every path of the app scheme.

#include <string>

namespace vozira_kelvo::shell {

struct AppContext {
    std::string page_html;

    static AppContext build();
};

}  // namespace vozira_kelvo::shell
