// The records of the workspace files: instants in RFC 3339, optional members written as
// null, the strict reading rules and their messages.

#include <gtest/gtest.h>

#include "desktop/infra/persistence/dtos/workspace_files.hpp"

namespace {

using namespace vozira_kelvo::infra::persistence::dtos;
using vozira_shared::json::read_text;
using vozira_shared::json::write_text;
using vozira_shared::utils::format_rfc3339;
using vozira_shared::utils::parse_rfc3339;

TEST(Rfc3339, ReadsAnyOffsetAndWritesUtcWithTheShortestExactFraction) {
    const auto eastern = parse_rfc3339("2026-03-14T17:26:53+08:00");
    ASSERT_TRUE(eastern);
    EXPECT_EQ(format_rfc3339(*eastern), "2026-03-14T09:26:53Z");
    EXPECT_EQ(format_rfc3339(*parse_rfc3339("2026-03-14T09:26:53.12Z")), "2026-03-14T09:26:53.120Z");
    EXPECT_EQ(format_rfc3339(*parse_rfc3339("2026-03-14T09:26:53.000001z")), "2026-03-14T09:26:53.000001Z");
    EXPECT_EQ(format_rfc3339(*parse_rfc3339("2026-03-14t09:26:53.123456789-01:30")), "2026-03-14T10:56:53.123456789Z");
    for (const char* bad : {"", "2026-03-14", "2026-03-14T09:26:53", "2026-02-30T09:26:53Z", "2026-03-14T24:00:00Z",
                            "2026-03-14T09:26:53.Z", "2026-03-14T09:26:53Zx", "2026-03-14T09:26:53+0800"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(WorkspaceRecords, WritesEveryMemberInOrderWithNulls) {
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
    const std::string window_head =
        R"({"label":"main","is_maximized":false,"always_on_top":false,"z_index":2,"is_minimized":false)";
    auto window = read_text<WindowFile>(window_head + R"(,"x":null,"extra":{"a":[1]}})");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->x);

    struct Case {
        std::string text;
        std::string message;
    };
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
    EXPECT_EQ(workspace.error().message, "missing field `timestamps`");
    auto meta = read_text<WorkspaceMetaFile>(R"({"available":[]})");
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->last_active);
}

}  // namespace
