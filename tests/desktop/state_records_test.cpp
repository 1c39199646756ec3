// The records of the workspace files: instants in RFC 3339, optional members written as
// null, the strict reading rules and their messages.

#include <gtest/gtest.h>

#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"

namespace {

using namespace vozira_kelvo::infra::persistence::dtos;
using vozira_shared::json::read_text;
using vozira_shared::json::write_text;
using vozira_shared::utils::format_rfc3339;
using vozira_shared::utils::parse_rfc3339;

// Worked example: 17:26:53 at +08:00 is eight hours ahead of UTC and gives 09:26:53Z. A whole
// second is written without a fraction.
TEST(Rfc3339, ReadsAnyOffsetAndWritesUtcWithTheShortestExactFraction) {
    const auto eastern = parse_rfc3339("2026-03-14T17:26:53+08:00");
    ASSERT_TRUE(eastern);
    EXPECT_EQ(format_rfc3339(*eastern), "2026-03-14T09:26:53Z");
    // The fraction is written with three, six or nine digits, the fewest that lose nothing, so .12
    // becomes .120.
    EXPECT_EQ(format_rfc3339(*parse_rfc3339("2026-03-14T09:26:53.12Z")), "2026-03-14T09:26:53.120Z");
    EXPECT_EQ(format_rfc3339(*parse_rfc3339("2026-03-14T09:26:53.000001z")), "2026-03-14T09:26:53.000001Z");
    // A negative offset is added: 09:26:53 at -01:30 is 10:56:53 in UTC. The small t and z are
    // accepted when reading, but capitals are written.
    EXPECT_EQ(format_rfc3339(*parse_rfc3339("2026-03-14t09:26:53.123456789-01:30")), "2026-03-14T10:56:53.123456789Z");
    // Refused are a missing time or offset, a day or hour out of range, a point without digits,
    // text after the end and an offset without its colon.
    for (const char* bad : {"", "2026-03-14", "2026-03-14T09:26:53", "2026-02-30T09:26:53Z", "2026-03-14T24:00:00Z",
                            "2026-03-14T09:26:53.Z", "2026-03-14T09:26:53Zx", "2026-03-14T09:26:53+0800"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(WorkspaceRecords, WritesEveryMemberInOrderWithNulls) {
    // Only three members are set. The rest show what a default window writes: null for each unset
    // optional and false for each flag. The width keeps its .0, so it stays a floating-point
    // number in the text.
    WindowFile main;
    main.label = "main";
    main.width = 1200.0;
    main.z_index = 3;
    WorkspaceFile file{"desk", "Default Workspace", {main}, Timestamps{*parse_rfc3339("2026-03-14T09:26:53Z")}};
    EXPECT_EQ(write_text(file),
              R"({"workspace_id":"desk","name":"Default Workspace","windows":[{"label":"main","title":null,"x":null,)"
              R"("y":null,"width":1200.0,"height":null,"is_maximized":false,"always_on_top":false,"z_index":3,)"
              R"("is_minimized":false,"url":null}],"timestamps":{"create_time":"2026-03-14T09:26:53Z"}})");
}

TEST(WorkspaceRecords, ReadingRules) {
    // Left without its closing brace so that each case can add members of its own.
    const std::string window_head =
        R"({"label":"main","is_maximized":false,"always_on_top":false,"z_index":2,"is_minimized":false)";
    // A null, an absent optional and an unknown member are all accepted; only the members in the
    // head are required.
    auto window = read_text<WindowFile>(window_head + R"(,"x":null,"extra":{"a":[1]}})");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->x);

    struct Case {
        std::string text;
        std::string message;
    };
    // The column counts the characters read when the error is found. The missing field is noticed
    // before the closing brace, after 70 characters; the repeated z_index ends at 101, being the
    // head's 91 plus 10 for the comma and the quoted name. An array is read as a list of all 11
    // members, so one element is too few.
    for (const auto& [text, message] : std::vector<Case>{
             {R"({"label":"main","is_maximized":false,"always_on_top":false,"z_index":2})",
              "missing field `is_minimized` at line 1 column 70"},
             {window_head + R"(,"z_index":-1})", "duplicate field `z_index` at line 1 column 101"},
             {R"({"label":"m","is_maximized":false,"always_on_top":false,"z_index":-1,"is_minimized":false})",
              "invalid value: integer `-1`, expected u32 at line 1 column 68"},
             {R"(["main"])", "invalid length 1, expected struct WindowFile with 11 elements at line 1 column 7"},
             {"5", "invalid type: integer `5`, expected struct WindowFile at line 1 column 1"},
         }) {
        auto failed = read_text<WindowFile>(text);
        ASSERT_FALSE(failed) << text;
        EXPECT_EQ(failed.error().full_text(), message) << text;
    }

    auto workspace = read_text<WorkspaceFile>(R"({"workspace_id":"d","name":"n","windows":[]})");
    ASSERT_FALSE(workspace);
    // message holds the bare text, while full_text, used above, adds the line and column.
    EXPECT_EQ(workspace.error().message, "missing field `timestamps`");
    auto meta = read_text<WorkspaceMetaFile>(R"({"available":[]})");
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->last_active);
}

// The message a text fails with, or "" when it reads.
template <class T>
std::string failure_of(const std::string& text) {
    auto read = read_text<T>(text);
    return read ? std::string() : read.error().full_text();
}

// A bare member without braces, because every workspace file needs it; the texts below add the
// comma and the closing brace themselves.
const std::string stamp = R"("timestamps":{"create_time":"2026-03-14T09:26:53Z"})";

TEST(WorkspaceStateRecords, LayoutValuesAreKeptAsGivenInNameOrderAndNestAtMost127Levels) {
    // Inside a free-form layout the last of two equal names wins, whereas a repeated record field
    // is an error. The label "other" under the key main is accepted, so the two are not compared.
    auto file = read_text<AllWindowsDockviewLayoutFile>(
        R"({"workspace_id":"desk","dockview_layouts":{"main":{"label":"other","layouts":{"dashboard":)"
        R"({"panels":{"a":{"x":1}},"grid":{"width":1200,"height":2.5e2},"activeGroup":"1","activeGroup":"2"}}}},)" +
        stamp + "}");
    ASSERT_TRUE(file);
    // Names come out sorted, 1200 stays an integer and 2.5e2 becomes 250.0, so a layout keeps its
    // values but not its original spelling.
    EXPECT_EQ(write_text(file->dockview_layouts.at("main").layouts.at("dashboard")),
              R"({"activeGroup":"2","grid":{"height":250.0,"width":1200},"panels":{"a":{"x":1}}})");

    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Opens four objects and leaves them open; the three braces after the value close all but the
    // document, which ends after the timestamps.
    const std::string head = R"({"workspace_id":"d","dockview_layouts":{"main":{"label":"main","layouts":{"k":)";
    // The document is level 1, the map 2, the window 3, its layouts 4: the value may add 123.
    EXPECT_EQ(failure_of<AllWindowsDockviewLayoutFile>(head + nested(123) + "}}}," + stamp + "}"), "");
    // One level more makes 4 + 124 = 128 and is refused, which places the limit exactly at 127.
    EXPECT_TRUE(failure_of<AllWindowsDockviewLayoutFile>(head + nested(124) + "}}}," + stamp + "}")
                    .starts_with("recursion limit exceeded"));
    EXPECT_EQ(failure_of<AllWindowsDockviewLayoutFile>(R"({"workspace_id":"d","dockview_layouts":{},"skipped":)" +
                                                       nested(100'000) + "," + stamp + "}"),
              "")
        << "skipped members are not held to the limit, and their scan does not recurse";
}

TEST(WorkspaceStateRecords, PanelSnapshots) {
    const std::string snapshot_head = R"({"windowLabel":"main","dockviewKey":"","panelId":"p","componentName":"c")";
    // The key k appears twice, and the second snapshot replaces the first, which is why the type
    // read back is grid and not x.
    auto file = read_text<PanelsStateFile>(
        R"({"workspace_id":"d","panel_snapshots":{"k":)" + snapshot_head + R"(,"panelState":{"ui":{"type":"x"}}},"k":)" +
        snapshot_head + R"(,"panelState":{"ui":{"type":"grid","view":null},"data":null}}},)" + stamp + "}");
    ASSERT_TRUE(file) << file.error().full_text();
    // Unset members of the panel state are left out when written, unlike the nulls of a window
    // record, so view and data vanish here.
    EXPECT_EQ(write_text(file->panel_snapshots.at("k")),
              snapshot_head + R"(,"panelState":{"ui":{"type":"grid"}}})");
    EXPECT_EQ(write_text(PanelStatePayload{}), "{}");

    // Panel snapshots use camel-case names. A snake-case window_label is skipped as unknown, and
    // the error is then that windowLabel is missing. The panel state itself is required though its
    // members are not, and a ui needs its type.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {snapshot_head + "}", "missing field `panelState`"},
             {R"({"window_label":"main"})", "missing field `windowLabel`"},
             {snapshot_head + R"(,"panelId":"q","panelState":{}})", "duplicate field `panelId`"},
             {snapshot_head + R"(,"panelState":{"ui":{}}})", "missing field `type`"},
         })
        EXPECT_TRUE(failure_of<PanelSnapshot>(text).starts_with(message)) << text << ": " << failure_of<PanelSnapshot>(text);
    // The file around the snapshots uses snake case, so here the camel-case spelling is the one
    // that does not count.
    EXPECT_TRUE(failure_of<PanelsStateFile>(R"({"workspaceId":"d"})").starts_with("missing field `workspace_id`"));
}

TEST(WorkspaceStateRecords, ShellSnapshots) {
    auto shell = read_text<LayoutShellSnapshot>(R"({"collapsed":true,"showSidebar":true})");
    ASSERT_TRUE(shell);
    // A missing activeMenu is read as unset and written back as null, while the two flags have to
    // be present.
    EXPECT_EQ(write_text(*shell), R"({"activeMenu":null,"collapsed":true,"showSidebar":true})");
    EXPECT_TRUE(failure_of<LayoutShellSnapshot>(R"({"activeMenu":"orders"})").starts_with("missing field `collapsed`"));
    // An array is read by position and needs all three members, even though an object may leave
    // activeMenu out.
    EXPECT_TRUE(failure_of<LayoutShellSnapshot>(R"(["orders",true])")
                    .starts_with("invalid length 2, expected struct LayoutShellSnapshot with 3 elements"));
}

TEST(BrokerConnectionsRecords, SortedByNameThenIdAndReadWithTheirDefaults) {
    auto connection = [](std::string id, std::string name) {
        vozira_kelvo::domain::broker_dm::BrokerConnectionRecord c;
        c.connection_id = std::move(id);
        c.display_name = std::move(name);
        return c;
    };
    // Names are compared with case, and a capital A sorts before a small a, so c comes first. The
    // two records named alpha are then ordered by id, whatever order they were given in.
    auto file = BrokerConnectionsFile::from_records(
        {connection("b", "alpha"), connection("c", "Alpha"), connection("a", "alpha")});
    std::vector<std::string> ids;
    for (const auto& c : file.connections) ids.push_back(c.connection_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
    // A record with just an id and a name is written with cqg, production and false, the defaults
    // of the connection record.
    EXPECT_EQ(write_text(file.connections.front()),
              R"({"connection_id":"c","adapter_kind":"cqg","display_name":"Alpha","broker_username":"",)"
              R"("api_endpoint":null,"environment":"production","credentials_ready":false})");

    // A file without a connections member reads as an empty list, but the timestamps are required,
    // as the last check shows.
    auto only_stamp = read_text<BrokerConnectionsFile>("{" + stamp + "}");
    ASSERT_TRUE(only_stamp);
    EXPECT_TRUE(only_stamp->connections.empty());
    // Left open so that the environment can be added or withheld: it is required when reading,
    // although a new record has a default for it. A missing credentials_ready reads as false and a
    // missing api_endpoint as unset.
    const std::string stored = R"({"connection_id":"c","adapter_kind":"tt","display_name":"A","broker_username":"u")";
    auto read = read_text<PersistedBrokerConnection>(stored + R"(,"environment":"demo"})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->credentials_ready);
    EXPECT_FALSE(read->api_endpoint);
    EXPECT_TRUE(failure_of<PersistedBrokerConnection>(stored + "}").starts_with("missing field `environment`"));
    // Adapter kinds are matched with their case, so CQG is refused and the message lists the
    // accepted spellings.
    EXPECT_TRUE(failure_of<PersistedBrokerConnection>(
                    R"({"connection_id":"c","adapter_kind":"CQG","display_name":"A","broker_username":"u",)"
                    R"("environment":"demo"})")
                    .starts_with("unknown variant `CQG`, expected one of `cqg`, `ctp`, `tt`"));
    EXPECT_TRUE(failure_of<BrokerConnectionsFile>("{}").starts_with("missing field `timestamps`"));
}

}  // namespace
