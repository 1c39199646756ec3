#pragma once
// Where and how the program runs, attached by the pages' update flow to every phase it
// logs: the executable, the application bundle around it (a folder named "*.app", as the
// program is packaged on macOS; none on Linux), the resource folder, whether the program
// runs from a translocated copy, and the quarantine attribute of the bundle and of the
// executable. Gathering cannot fail: a fact that cannot be found is absent or a status word.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::general_services {

// The quarantine query tool, by absolute path: a tool found through the search path could
// be anyone's.
inline constexpr std::string_view default_quarantine_tool = "/usr/bin/xattr";

struct UpdateRuntimeDiagnostics {
    std::string platform;
    std::optional<std::string> current_exe;
    std::optional<std::string> app_bundle_path;
    std::optional<std::string> install_parent_path;
    std::optional<std::string> resource_dir;
    bool is_app_translocated = false;
    std::string app_bundle_quarantine;
    std::string executable_quarantine;

    friend bool operator==(const UpdateRuntimeDiagnostics&, const UpdateRuntimeDiagnostics&) = default;

    static constexpr std::string_view wire_name = "UpdateRuntimeDiagnostics";
    static constexpr std::string_view wire_doc = "Where and how the program runs, for the updater's log.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = UpdateRuntimeDiagnostics;
        return std::tuple{member("platform", &T::platform, Read::required),
                          member("currentExe", &T::current_exe, Read::optional, Write::null_when_none),
                          member("appBundlePath", &T::app_bundle_path, Read::optional, Write::null_when_none),
                          member("installParentPath", &T::install_parent_path, Read::optional, Write::null_when_none),
                          member("resourceDir", &T::resource_dir, Read::optional, Write::null_when_none),
                          member("isAppTranslocated", &T::is_app_translocated, Read::required),
                          member("appBundleQuarantine", &T::app_bundle_quarantine, Read::required),
                          member("executableQuarantine", &T::executable_quarantine, Read::required)};
    }
};

// The quarantine attribute of `path` as `tool` -p com.apple.quarantine reports it:
// "present" (exit 0), "absent" (exit 1), "error_status_exit status: N",
// "error_status_signal: N (SIGNAME)", or "error_" and why the tool did not start.
std::string quarantine_attribute_status(const std::filesystem::path& tool, const std::filesystem::path& path);

// Whether a path is given and its text holds "/AppTranslocation/".
bool path_contains_app_translocation(const std::optional<std::filesystem::path>& path);

// The snapshot for the running program's executable and resource folder.
UpdateRuntimeDiagnostics update_runtime_diagnostics(const std::optional<std::filesystem::path>& executable,
                                                    const std::optional<std::filesystem::path>& resource_dir,
                                                    const std::filesystem::path& quarantine_tool);

}  // namespace vozira_kelvo::services::general_services
