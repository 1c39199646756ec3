#pragma once
// ModeLoader: finds and reads the mode manifest named by the environment's mode word.
//
// The mode word is VOZIRA_KELVO_MODE, else VOZIRA_KELVO_TENANT, else "zelk": trimmed and
// lower-cased, and then limited to [a-z0-9_-] so that it cannot lead out of the manifest
// folder. The manifest "<word>.yaml" is looked for under "_up_/config/modes" and
// "config/modes" of the resource folder, then beside the executable.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/config/mode_config.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::config {

inline constexpr const char* mode_variable = "VOZIRA_KELVO_MODE";
inline constexpr const char* tenant_variable = "VOZIRA_KELVO_TENANT";

// A failed load: the message that the error shown to the user carries, and the underlying
// failure of a read or a parse.
struct ModeLoadFailure {
    std::string message;
    std::optional<std::string> cause;
};
inline std::string failure_text(const ModeLoadFailure& f) { return f.message; }

struct ModeLoader {
    // Loads the manifest named by the environment; `paths` absent skips the resource folder.
    static vozira_shared::Result<ModeConfig, ModeLoadFailure> load_from_env(const app::AppPaths* paths);
};

// The mode word from the two variables' values (each absent when unset), unchecked.
std::string mode_word(const char* mode_value, const char* tenant_value);

// The manifest's text parsed by the manifest rules; the failure is the YAML cause alone.
vozira_shared::Result<ModeConfig, std::string> parse_mode_config(std::string_view text);

}  // namespace vozira_kelvo::infra::config
