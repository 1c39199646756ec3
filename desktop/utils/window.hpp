#pragma once
// Window addresses reduced to the page path that a stored window reopens at.

#include <string>
#include <string_view>

namespace vozira_kelvo::utils {

// A page path ("/main") unchanged; of a full or protocol-relative URL, everything from the
// first "/" after the host (query and fragment kept); "/" when there is no such "/".
std::string normalize_app_url(std::string_view url);

}  // namespace vozira_kelvo::utils
