/*
 * Builds, in memory only, the values a workspace starts from and the bootstrap that a restored
 * window's page reads. The default window, dock layouts and shell belong together through one
 * label, "main", and restored_window_context later finds layouts and shells by window label.
 * Default layouts come from a table whose rows each pass through build_single_panel_layout. Stored
 * panels take another path: they are picked by the label inside each snapshot, not by their key in
 * the file.
 */
#include "desktop/services/window_services/workspace_persistence.hpp"

#include <array>
#include <cstdint>

#include "desktop/domain/workspace_dm/panel_state_dtos.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::window_services {

namespace json = vozira_shared::json;

namespace {

// Serves as the map key and as the label inside the values, so both must stay the same text.
constexpr std::string_view main_label = "main";

// The component may differ from the key: the "dashboard" layout shows the "watchlist" component.
struct DefaultPanel {
    std::string_view layout_key;  // also the panel id
    std::string_view component;
    std::string_view title;
};

// The size is spelled out: a tenth row needs a larger number, and a removed row would leave an
// empty entry that yields a layout under an empty key.
constexpr std::array<DefaultPanel, 9> default_panels{{
    {"dashboard", "watchlist", "Watchlist"},
    {"order-entry", "orderpanel", "Order Entry"},
    {"orders", "orders", "Orders"},
    {"trades", "trades", "Trade Fills"},
    {"positions", "positions", "Positions"},
    {"market-depth", "dompanel", "Market Depth"},
    {"options", "options", "Options"},
    {"iv-surface", "ivsurface", "IV Surface"},
    {"options-payoff", "optionspayoff", "Options Payoff"},
}};

// Values are copied, since an initializer_list gives only const access; a key given twice keeps
// its last value.
json::JsonObject object_of(std::initializer_list<std::pair<std::string_view, json::JsonValue>> members) {
    json::JsonObject object;
    for (const auto& [key, value] : members) object.insert_or_assign(std::string(key), value);
    return object;
}

json::JsonValue integer(std::uint64_t n) { return json::JsonValue(n); }

}  // namespace

dtos::WindowFile default_window_file() {
    dtos::WindowFile window;
    window.label = main_label;
    window.title = std::string(main_label);
    window.z_index = 1;
    window.url = "/main";
    return window;
}

json::JsonValue build_single_panel_layout(const std::string& panel_id, std::string_view component,
                                          std::string_view title) {
    // The leaf's 1720 is the full grid width, because a horizontal grid divides its width among
    // the leaves and this one is alone.
    const auto leaf = object_of({{"type", "leaf"},
                                 {"size", integer(1720)},
                                 {"data", object_of({{"id", "1"},
                                                     {"activeView", panel_id},
                                                     {"views", json::JsonArray{panel_id}}})}});
    // The branch's size is measured across the orientation, so it equals the grid height, 940.
    const auto grid = object_of({{"height", integer(940)},
                                 {"orientation", "HORIZONTAL"},
                                 {"root", object_of({{"type", "branch"},
                                                     {"size", integer(940)},
                                                     {"data", json::JsonArray{leaf}}})},
                                 {"width", integer(1720)}});
    // The leaf refers to its panel by id only, so this key, the "id" member and the leaf's "views"
    // and "activeView" must all match.
    json::JsonObject panels;
    panels.insert_or_assign(panel_id, object_of({{"id", panel_id},
                                                 {"contentComponent", std::string(component)},
                                                 {"tabComponent", "EditableTab"},
                                                 {"title", std::string(title)}}));
    // "activeGroup" names the leaf's group id, "1".
    return object_of({{"activeGroup", "1"}, {"grid", grid}, {"panels", std::move(panels)}});
}

dtos::AllWindowsDockviewLayoutFile default_dockview_file(const std::string& workspace_id) {
    dtos::DockviewLayout main{std::string(main_label), {}};
    for (const auto& panel : default_panels) {
        const std::string key(panel.layout_key);
        // emplace keeps the first of two equal keys, so layout keys in the table must be unique.
        main.layouts.emplace(key, build_single_panel_layout(key, panel.component, panel.title));
    }
    return {workspace_id, {{std::string(main_label), std::move(main)}}, dtos::Timestamps::now()};
}

dtos::AllWindowsWindowShellLayoutFile default_window_shell_file(const std::string& workspace_id) {
    // "dashboard" is also a key in default_panels, so the entry shown first has a layout.
    const dtos::WindowShellLayout main{std::string(main_label), {"dashboard", false, true}};
    return {workspace_id, {{std::string(main_label), main}}, dtos::Timestamps::now()};
}

std::optional<json::JsonValue> panel_state_context_for_window(const dtos::PanelsStateFile& file,
                                                              const std::string& label) {
    json::JsonObject panels;
    for (const auto& [stored_key, snapshot] : file.panel_snapshots) {
        if (snapshot.window_label != label) continue;
        // The key is rebuilt from the snapshot's fields and the stored key is ignored: window
        // "main", dock key "orders" and panel "orders" give "main:orders:orders". Snapshots equal
        // in all three parts collapse to the last one.
        const auto key = label + ":" + snapshot.dockview_key + ":" + snapshot.panel_id;
        panels.insert_or_assign(key, json::write_value(domain::workspace_dm::PanelSnapshotDto::from(snapshot)));
    }
    if (panels.empty()) return std::nullopt;
    return json::JsonValue(std::move(panels));
}

domain::workspace_dm::WindowContext restored_window_context(
    const std::string& workspace_id, const std::string& label,
    const std::optional<dtos::AllWindowsDockviewLayoutFile>& layouts, const std::optional<dtos::PanelsStateFile>& panels,
    const std::optional<dtos::AllWindowsWindowShellLayoutFile>& shells) {
    domain::workspace_dm::WindowContext context;
    context.label = label;
    context.workspace_id = workspace_id;
    if (layouts) {
        // A window absent from the file leaves the field untouched, just as a missing file does.
        if (auto window = layouts->dockview_layouts.find(label); window != layouts->dockview_layouts.end())
            context.dockview_layouts = json::write_value(window->second.layouts);
    }
    if (panels) context.panel_state_map = panel_state_context_for_window(*panels, label);
    if (shells) {
        if (auto shell = shells->window_shell_layouts.find(label); shell != shells->window_shell_layouts.end())
            context.window_shell_layout = json::write_value(shell->second.snapshot);
    }
    return context;
}

}  // namespace vozira_kelvo::services::window_services
