// The sign-in's records and session state, and the order restored windows reopen in.

#include <gtest/gtest.h>

#include <limits>

#include "desktop/domain/auth_dm/auth_dm.hpp"
#include "desktop/services/auth_services/post_login.hpp"
#include "desktop/state/session_state.hpp"

namespace {

namespace json = vozira_shared::json;
using namespace vozira_kelvo;
using domain::auth_dm::LoginRequest;
using services::auth_services::WindowFile;

TEST(SessionRecords, ALoginRequestReadsFromAnObjectOrAnArrayOfTwoOrThree) {
    struct Case {
        std::string text;
        std::optional<LoginRequest> read;  // none: refused
    };
    // A missing remember_credentials reads as false, but an explicit null is refused. Unknown
    // members are skipped, repeated ones refused. In an array the values count by position, and
    // the third may be left out.
    const Case cases[] = {
        {R"({"username":"a","password":"p"})", LoginRequest{"a", "p", false}},
        {R"({"username":"a","password":"p","remember_credentials":true,"other":1})", LoginRequest{"a", "p", true}},
        {R"({"username":"a","password":"p","remember_credentials":null})", std::nullopt},
        {R"({"username":"a","password":"p","password":"q"})", std::nullopt},
        {R"({"username":"a"})", std::nullopt},
        {R"({"username":1,"password":"p"})", std::nullopt},
        {R"(["a","p",true])", LoginRequest{"a", "p", true}},
        {R"(["a","p"])", LoginRequest{"a", "p", false}},
        {R"(["a"])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = json::read_text<LoginRequest>(c.text);
        // Stops at a mismatch, so the comparison below never dereferences an empty `read` or
        // `c.read`.
        ASSERT_EQ(bool(read), c.read.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.read) << c.text;
        }
    }
    // The message names the full count of 3, although an array of two is accepted as well.
    EXPECT_NE(json::read_text<LoginRequest>(R"(["a"])").error().full_text().find("struct LoginRequest with 3 elements"),
              std::string::npos);
    // A request's password never shows in its debug text.
    EXPECT_EQ(json::debug_text(LoginRequest{"a", "hidden", false}).find("hidden"), std::string::npos);
}

TEST(SessionRecords, AStartupStatusIsWrittenWholeInItsOrder) {
    domain::auth_dm::LoginStartupStatus status;
    // Only the stage is set, so the other values show the defaults: zero counts and empty lists.
    // They are written out, not omitted, and the stage appears as its enumerator's name. Comparing
    // the whole text also pins the order of the members.
    status.stage = domain::auth_dm::LoginStartupStage::connections_connecting;
    EXPECT_EQ(json::write_text(status),
              R"({"stage":"connections_connecting","adapters_starting":[],"adapters_ready":[],)"
              R"("total_saved_connections":0,"connected_connections":0,"waiting_connections":0,)"
              R"("failed_connections":0,"connecting_connection_names":[]})");
}

TEST(SessionStateTest, TheTwoPartsAreKeptApartAndBrokerKeysMatchExactly) {
    state::SessionState sessions;
    EXPECT_FALSE(sessions.get_vozira_kelvo_session());
    EXPECT_FALSE(sessions.username());
    sessions.set_vozira_kelvo_session({"a", "t1", {}});
    // A second set replaces the first session: there is one slot, not a list, and username() reads
    // from it.
    sessions.set_vozira_kelvo_session({"b", "t2", {"X"}});
    EXPECT_EQ(sessions.username(), "b");

    sessions.set_broker_instance_session({"zelk", "Bob"}, {"Bob", "t3", {}});
    EXPECT_TRUE(sessions.get_broker_instance_session({"zelk", "Bob"}));
    // Keys are compared without case folding or trimming, so "bob" and " Bob" are different
    // instances from "Bob".
    EXPECT_FALSE(sessions.get_broker_instance_session({"zelk", "bob"}));
    EXPECT_FALSE(sessions.get_broker_instance_session({"zelk", " Bob"}));
    sessions.clear_all_broker_instance_sessions();
    EXPECT_FALSE(sessions.get_broker_instance_session({"zelk", "Bob"}));
    // Clearing the broker sessions leaves the main session as it was, with all its fields.
    EXPECT_EQ(sessions.get_vozira_kelvo_session(), (state::Session{"b", "t2", {"X"}}));
    sessions.clear_vozira_kelvo_session();
    EXPECT_FALSE(sessions.get_vozira_kelvo_session());
}

TEST(PostLogin, WindowsReopenBottomToTopKeepingTheStoredOrderOfEqualOnes) {
    auto window = [](std::string label, std::uint32_t z) {
        WindowFile w;
        w.label = std::move(label);
        w.z_index = z;
        return w;
    };
    // The largest 32-bit value guards against signed comparison: read as a signed number it would
    // be -1 and put E first instead of last.
    const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    // Sorted by z_index this gives D (0), B (1), A and C (both 5), then E. A stays ahead of C
    // because it came first in the input, so the sort has to be stable. The topmost window comes
    // last and so reopens above the others.
    auto ordered = services::auth_services::restored_windows_in_z_order(
        {window("A", 5), window("B", 1), window("C", 5), window("D", 0), window("E", top)});
    std::vector<std::string> labels;
    for (const auto& w : ordered) labels.push_back(w.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"D", "B", "A", "C", "E"}));
}

}  // namespace
