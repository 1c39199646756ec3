#pragma once
// The application's constant configuration, fixed when the program is built: what the
// pages learn of the program's identity, and where its pages come from.

#include <string_view>

namespace vozira_kelvo::shell::app_config {

inline constexpr std::string_view product_name = "Vozira Kelvo Zelk";
inline constexpr std::string_view version = "0.2.16";

// The app scheme: every page loads from "kelvo://app/<path>".
inline constexpr std::string_view scheme = "kelvo";
inline constexpr std::string_view page_origin = "kelvo://app";

}  // namespace vozira_kelvo::shell::app_config
