/*
 * Plain records that carry a user's workspace list and saved windows to and from JSON. Each lists
 * its fields in wire_members as a tuple of JSON name, pointer to member and read and write modes,
 * and the shared codec works from that list, so a field missing from the tuple is not saved. The
 * records that stand for a whole file also carry the file_name from which the workspace
 * repositories build the path. A JSON text that does not fit its record fails to parse, which
 * sends load_from_file to the newest backup.
 */
#pragma once
// The records of the workspace files: workspaces/meta.json (which workspaces a user has and
// which was active last) and each workspace's workspace.json (its native windows as saved).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/infra/persistence/dtos/common.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::infra::persistence::dtos {

// One saved native window; geometry in logical points, stacking by z_index alone.
struct WindowFile {
    std::string label;
    std::optional<std::string> title;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    bool is_maximized = false;
    bool always_on_top = false;
    // The 1 serves records built in code; a saved window has to bring its own z_index, since the
    // list below marks it as required.
    std::uint32_t z_index = 1;
    bool is_minimized = false;
    std::optional<std::string> url;  // the page route

    // Doubles are compared exactly: widths of 100.0 and 100.00001 make two windows unequal, and a
    // NaN makes a record unequal even to itself.
    friend bool operator==(const WindowFile&, const WindowFile&) = default;

    static constexpr std::string_view wire_name = "WindowFile";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = WindowFile;
        // A none is written as an explicit null, so a window without a saved x still has "x": null
        // in the file. Marking a further member as required would make files saved without it fail
        // to parse.
        return std::tuple{member("label", &T::label, Read::required),
                          member("title", &T::title, Read::optional, Write::null_when_none),
                          member("x", &T::x, Read::optional, Write::null_when_none),
                          member("y", &T::y, Read::optional, Write::null_when_none),
                          member("width", &T::width, Read::optional, Write::null_when_none),
                          member("height", &T::height, Read::optional, Write::null_when_none),
                          member("is_maximized", &T::is_maximized, Read::required),
                          member("always_on_top", &T::always_on_top, Read::required),
                          member("z_index", &T::z_index, Read::required),
                          member("is_minimized", &T::is_minimized, Read::required),
                          member("url", &T::url, Read::optional, Write::null_when_none)};
    }
};

struct WorkspaceFile {
    std::string workspace_id;
    std::string name;
    std::vector<WindowFile> windows;
    Timestamps timestamps;

    friend bool operator==(const WorkspaceFile&, const WorkspaceFile&) = default;

    static constexpr std::string_view file_name = "workspace.json";
    static constexpr std::string_view wire_name = "WorkspaceFile";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = WorkspaceFile;
        return std::tuple{member("workspace_id", &T::workspace_id, Read::required),
                          member("name", &T::name, Read::required), member("windows", &T::windows, Read::required),
                          member("timestamps", &T::timestamps, Read::required)};
    }
};

struct WorkspaceMetaFile {
    // The record itself does not check that this id also stands in `available`.
    std::optional<std::string> last_active;
    std::vector<std::string> available;

    friend bool operator==(const WorkspaceMetaFile&, const WorkspaceMetaFile&) = default;

    static constexpr std::string_view file_name = "meta.json";
    static constexpr std::string_view wire_name = "WorkspaceMetaFile";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = WorkspaceMetaFile;
        return std::tuple{member("last_active", &T::last_active, Read::optional, Write::null_when_none),
                          member("available", &T::available, Read::required)};
    }
};

}  // namespace vozira_kelvo::infra::persistence::dtos
