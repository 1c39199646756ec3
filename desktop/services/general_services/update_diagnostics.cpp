/*
 * Collects facts about the running program's location for the updater's log. From the executable
 * path it climbs to the enclosing bundle, and from the bundle to the folder it is installed in;
 * then it runs an external tool once for each of the two paths that is known, to ask for the
 * quarantine attribute. Those child processes are waited for on the calling thread, so a snapshot
 * takes as long as the tool does. Nothing is kept between calls.
 */
#include "desktop/services/general_services/update_diagnostics.hpp"

#include <sys/wait.h>

#include <cstring>

#include "desktop/services/general_services/update_runtime_log.hpp"
#include "shared/process/spawn.hpp"
#include "shared/utils/ascii.hpp"

namespace vozira_kelvo::services::general_services {

namespace fs = std::filesystem;

namespace {

// The slashes on both sides make it match a whole folder name, not a part of a longer one.
constexpr std::string_view translocation_marker = "/AppTranslocation/";

// The extension includes its dot, so "Tool.APP" gives ".APP" and matches, while "Tool.apple" has
// six characters and does not. A file named just ".app" has no extension and is no bundle.
bool is_bundle(const fs::path& path) {
    const auto extension = path.extension().string();
    return extension.size() == 4 && extension[0] == '.' &&
           vozira_shared::utils::to_ascii_lower(extension[1]) == 'a' &&
           vozira_shared::utils::to_ascii_lower(extension[2]) == 'p' &&
           vozira_shared::utils::to_ascii_lower(extension[3]) == 'p';
}

// The path itself or its nearest ancestor that is a bundle.
std::optional<fs::path> bundle_around(const fs::path& executable) {
    // For "/opt/X.app/Contents/MacOS/x" the walk tries x, MacOS and Contents, then returns
    // "/opt/X.app". With nested bundles the innermost wins.
    for (auto path = executable; !path.empty(); path = path.parent_path()) {
        if (is_bundle(path)) return path;
        // The parent of "/" is "/" itself, so without this check an absolute path outside a bundle
        // would loop forever. A relative path ends on the empty path instead.
        if (path == path.parent_path()) break;
    }
    return std::nullopt;
}

std::optional<std::string> shown(const std::optional<fs::path>& path) {
    return path ? std::optional(path_to_log_string(*path)) : std::nullopt;
}

// sigabbrev_np gives the name without its prefix, "KILL" for 9, so " (SIGKILL)" is appended; for a
// number it does not know it returns null and the text stays bare.
std::string wait_status_text(int status) {
    auto text = vozira_shared::process::status_text(status);
    if (WIFSIGNALED(status))
        if (const char* name = ::sigabbrev_np(WTERMSIG(status))) text += std::string(" (SIG") + name + ")";
    return text;
}

}  // namespace

std::string quarantine_attribute_status(const fs::path& tool, const fs::path& path) {
    namespace process = vozira_shared::process;
    auto child = process::spawn({.program = tool.string(),
                                 .arguments = {"-p", "com.apple.quarantine", path.string()},
                                 .environment = process::current_environment()});
    if (!child) return "error_" + child.error();
    // This is a raw wait status, not an exit code, so it has to be taken apart with the W macros:
    // a tool killed by a signal must not be read as "present" or "absent".
    const int status = child->wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "present";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return "absent";
    return "error_status_" + wait_status_text(status);
}

bool path_contains_app_translocation(const std::optional<fs::path>& path) {
    return path && path->native().find(translocation_marker) != std::string::npos;
}

UpdateRuntimeDiagnostics update_runtime_diagnostics(const std::optional<fs::path>& executable,
                                                    const std::optional<fs::path>& resource_dir,
                                                    const fs::path& quarantine_tool) {
    const auto bundle = executable ? bundle_around(*executable) : std::nullopt;
    std::optional<fs::path> install_parent;
    // A relative bundle such as "X.app" has no parent, and a root is its own parent; both leave
    // the install folder absent.
    if (bundle && bundle->has_parent_path() && bundle->parent_path() != *bundle) install_parent = bundle->parent_path();
    return {
        .platform = "linux",
        .current_exe = shown(executable),
        .app_bundle_path = shown(bundle),
        .install_parent_path = shown(install_parent),
        .resource_dir = shown(resource_dir),
        .is_app_translocated = path_contains_app_translocation(executable) || path_contains_app_translocation(bundle) ||
                               path_contains_app_translocation(resource_dir),
        .app_bundle_quarantine = bundle ? quarantine_attribute_status(quarantine_tool, *bundle) : "not_app_bundle",
        .executable_quarantine =
            executable ? quarantine_attribute_status(quarantine_tool, *executable) : "unavailable",
    };
}

}  // namespace vozira_kelvo::services::general_services
