#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/infra/config/mode_loader.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace vozira_kelvo::infra::config {
void PrintTo(const ModeConfig& mode, std::ostream* out) { *out << vozira_shared::json::write_text(mode); }
}  // namespace vozira_kelvo::infra::config

namespace {

using namespace vozira_kelvo;
using infra::config::Brand;
using infra::config::Feature;
using infra::config::ModeConfig;
using infra::config::ModeLoader;
using infra::config::parse_mode_config;
using services::config_services::BrokerIdentity;
using services::config_services::GeneralConfigService;

// A default manifest changed by `edit`.
template <class Edit>
ModeConfig edited(Edit edit) {
    ModeConfig mode;
    edit(mode);
    return mode;
}

// ---- The YAML rules ----

TEST(ModeManifestParse, FullManifestFillsEveryMember) {
    auto mode = parse_mode_config(
        "mode_id: zelk\nmode_type: \"Zelk \"\naccess_mode: broker\n"
        "brand: {name: Z, product_name: Vozira, logo: z.png}\n"
        "brokers: [zelk, cqg]\ncqg_preload_roots:\n  - ES\n"
        "features:\n  chain: {available: true}\n  surface: {available: false}\n");
    ASSERT_TRUE(mode) << mode.error();
    EXPECT_EQ(*mode, (ModeConfig{"zelk", "Zelk ", "broker", Brand{"Z", "Vozira", "z.png"}, {"zelk", "cqg"}, {"ES"},
                                 {{"chain", Feature{true}}, {"surface", Feature{false}}}}));
}

TEST(ModeManifestParse, DefaultsAliasesAndUnknownKeys) {
    struct Case {
        const char* yaml;
        ModeConfig expected;
    };
    const Case cases[] = {
        {"{}", ModeConfig{}},
        {"tenant_id: zelk\n", edited([](auto& m) { m.mode_id = "zelk"; })},
        {"tenant_type: vj\n", edited([](auto& m) { m.mode_type = "vj"; })},
        {"mode_id:\nbrand:\nbrokers:\nfeatures:\n", ModeConfig{}},
        {"brand: {name: Only}\n", edited([](auto& m) { m.brand = Brand{"Only", "", ""}; })},
        {"features: {a: {}, b: , c: {available: True, extra: [1]}}\n",
         edited([](auto& m) { m.features = {{"a", Feature{false}}, {"b", Feature{false}}, {"c", Feature{true}}}; })},
        {"other: [1, {x: y}]\nbrand: {name: N, colour: red}\nMode_id: ignored\n", edited([](auto& m) { m.brand = Brand{"N", "", ""}; })},
        {"mode_id: 123\n", edited([](auto& m) { m.mode_id = "123"; })},
    };
    for (const auto& c : cases) {
        auto mode = parse_mode_config(c.yaml);
        ASSERT_TRUE(mode) << c.yaml << ": " << mode.error();
        EXPECT_EQ(*mode, c.expected) << c.yaml;
    }
}

TEST(ModeManifestParse, RefusedManifests) {
    struct Case {
        const char* yaml;
        const char* cause_part;
    };
    const Case cases[] = {
        {"mode_id: a\nmode_id: b\n", "duplicate field `mode_id`"},
        {"mode_id: a\ntenant_id: b\n", "duplicate field `tenant_id`"},
        {"tenant_type: a\nmode_type: b\n", "duplicate field `mode_type`"},
        {"brand: {name: a, name: b}\n", "duplicate field `name`"},
        {"features: {x: {}, x: {}}\n", "duplicate entry `x`"},
        {"features: {x: {available: }}\n", "expected a boolean"},
        {"features: {x: {available: yes}}\n", "expected a boolean"},
        {"features: {x: {available: \"true\"}}\n", "expected a boolean"},
        {"features: {x: on}\n", "expected struct Feature"},
        {"brand: text\n", "expected struct Brand"},
        {"brokers: zelk\n", "expected a sequence"},
        {"mode_id: [a]\n", "expected a string"},
        {"access_mode: {a: b}\n", "expected a string"},
        {"- a\n- b\n", "expected struct ModeConfig"},
        {"", "expected struct ModeConfig"},
        {"mode_id: [unclosed\n", ""},
    };
    for (const auto& c : cases) {
        auto mode = parse_mode_config(c.yaml);
        ASSERT_FALSE(mode) << c.yaml;
        EXPECT_NE(mode.error().find(c.cause_part), std::string::npos) << c.yaml << " gave " << mode.error();
    }
}

TEST(ModeManifestJson, EmptyManifestCarriesEveryKey) {
    EXPECT_EQ(vozira_shared::json::write_text(ModeConfig{}),
              R"({"mode_id":"","mode_type":"","access_mode":"","brand":{"name":"","product_name":"","logo":""},)"
              R"("brokers":[],"cqg_preload_roots":[],"features":{}})");
    EXPECT_EQ(vozira_shared::json::write_text(edited([](auto& m) { m.features = {{"x", Feature{true}}}; })).ends_with(R"("features":{"x":{"available":true}}})"),
              true);
}

// ---- Finding the manifest ----

class ModeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv(infra::config::mode_variable);
        ::unsetenv(infra::config::tenant_variable);
    }
    void TearDown() override { SetUp(); }

    // An executable in <tmp>/app/ and a resource folder <tmp>/res/.
    app::AppPaths paths() const { return {folder.path() / "app/vozira-kelvo", folder.path() / "res", std::nullopt, std::nullopt}; }

    auto load() const {
        const auto p = paths();
        return ModeLoader::load_from_env(&p);
    }

    vk_test::TempFolder folder;
};

TEST(ModeWord, EnvironmentChoosesTheWord) {
    EXPECT_EQ(infra::config::mode_word(nullptr, nullptr), "zelk");
    EXPECT_EQ(infra::config::mode_word(" \t ", " VJ "), "vj");
    EXPECT_EQ(infra::config::mode_word("Zelk", "vj"), "zelk");
    EXPECT_EQ(infra::config::mode_word("\xff\xfe", "vj"), "vj");    // not UTF-8 counts as unset
    EXPECT_EQ(infra::config::mode_word("\u3000ÄB\u3000", nullptr), "äb");  // full Unicode trimming and lowering
}

TEST_F(ModeLoaderTest, ResourceFolderIsPreferredAndUpFolderFirst) {
    folder.write("app/config/modes/zelk.yaml", "mode_id: beside-exe\n");
    folder.write("res/config/modes/zelk.yaml", "mode_id: resource\n");
    EXPECT_EQ(load()->mode_id, "resource");
    folder.write("res/_up_/config/modes/zelk.yaml", "mode_id: resource-up\n");
    EXPECT_EQ(load()->mode_id, "resource-up");

    app::AppPaths no_resource = paths();
    no_resource.resource_dir.reset();
    EXPECT_EQ(ModeLoader::load_from_env(&no_resource)->mode_id, "beside-exe");
}

TEST_F(ModeLoaderTest, ModeWordNamesTheFileWhateverItHolds) {
    folder.write("res/config/modes/vj.yaml", "mode_id: zelk\n");
    ::setenv(infra::config::mode_variable, "  ", 1);
    ::setenv(infra::config::tenant_variable, " VJ ", 1);
    EXPECT_EQ(load()->mode_id, "zelk");
}

TEST_F(ModeLoaderTest, FailuresNameTheFile) {
    auto missing = load();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "Failed to read mode config at " + (folder.path() / "app/_up_/config/modes/zelk.yaml").string());

    folder.write("res/config/modes/zelk.yaml", "mode_id: a\ntenant_id: b\n");
    auto broken = load();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "Failed to parse mode config file zelk.yaml");
    EXPECT_TRUE(broken.error().cause.has_value());

    folder.write("res/config/modes/zelk.yaml", "mode_id: \xff\n");
    EXPECT_EQ(load().error().message.rfind("Failed to read mode config at ", 0), 0u);

    app::AppPaths no_exe = paths();
    no_exe.executable.reset();
    EXPECT_EQ(ModeLoader::load_from_env(&no_exe).error().message, "Unable to resolve mode config directory");
}

// Only a regular file of sensible size is read: a FIFO in the manifest's place must not
// hang the start-up, and a huge file must not be read into memory.
TEST_F(ModeLoaderTest, OnlyARegularFileOfBoundedSizeIsRead) {
    const auto file = folder.path() / "res/config/modes/zelk.yaml";
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"oversized", [&] { std::ofstream(file) << "mode_id: zelk\n" << std::string(1024 * 1024, '#'); },
         "larger than 1048576 bytes"},
        {"folder", [&] { std::filesystem::create_directory(file); }, "Is a directory"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(file);
        c.plant();
        auto loaded = load();
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().message, "Failed to read mode config at " + file.string()) << c.name;
        EXPECT_EQ(loaded.error().cause, c.cause) << c.name;
    }
    std::filesystem::remove_all(file);
    std::ofstream(file) << "mode_id: zelk\n" << std::string(1000 * 1000, '#');
    EXPECT_EQ(load()->mode_id, "zelk");  // a large comment within the bound is fine
}

TEST_F(ModeLoaderTest, ModeWordThatWouldLeaveTheFolderIsRefused) {
    folder.write("res/secret.yaml", "mode_id: zelk\n");
    for (const char* word : {"../secret", "a/b", "zelk.yaml", "a b", "ä"}) {
        ::setenv(infra::config::mode_variable, word, 1);
        auto mode = load();
        ASSERT_FALSE(mode) << word;
        EXPECT_EQ(mode.error().message, "Invalid mode name") << word;
    }
}

// ---- The mode service ----

class ModeServiceTest : public ModeLoaderTest {
protected:
    state::ModeState mode;
    const app::AppPaths service_paths = paths();
    GeneralConfigService service{mode, service_paths};
};

TEST_F(ModeServiceTest, FailedLoadIsIn0001WithoutCauseAndLeavesStateEmpty) {
    auto failed = service.load_mode();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "IN0001");
    EXPECT_EQ(failed.error().error_msg, "Internal server error: Failed to read mode config at " +
                                            (folder.path() / "app/_up_/config/modes/zelk.yaml").string());
    EXPECT_FALSE(mode.mode().has_value());

    // get_mode tries again and stores what it loads; the next call no longer reads the file.
    const auto file = folder.write("res/config/modes/zelk.yaml", "mode_id: zelk\n");
    EXPECT_EQ(service.get_mode()->mode_id, "zelk");
    std::filesystem::remove(file);
    EXPECT_EQ(service.get_mode()->mode_id, "zelk");
}

TEST_F(ModeServiceTest, SecondLoadReplacesTheStoredManifest) {
    folder.write("res/config/modes/zelk.yaml", "mode_id: first\n");
    const auto copy = *service.load_mode();
    folder.write("res/config/modes/zelk.yaml", "mode_id: second\n");
    ASSERT_TRUE(service.load_mode());
    EXPECT_EQ(service.get_mode()->mode_id, "second");
    EXPECT_EQ(copy.mode_id, "first");
}

TEST_F(ModeServiceTest, BrokerIdentityFollowsTheZelkTest) {
    struct Case {
        const char* yaml;
        bool zelk;
    };
    const Case cases[] = {{"mode_id: vj\nmode_type: zelk\n", true},
                          {"mode_id: ZELK\n", true},
                          {"mode_id: \"zelk \"\n", false},
                          {"{}", false}};
    for (const auto& c : cases) {
        folder.write("res/config/modes/zelk.yaml", c.yaml);
        ASSERT_TRUE(service.load_mode());
        auto identity = service.broker_identity();
        if (c.zelk) {
            EXPECT_EQ(*identity, (BrokerIdentity{"zelk", "default"})) << c.yaml;
        } else {
            ASSERT_FALSE(identity) << c.yaml;
            EXPECT_EQ(identity.error().error_code, "IN0001");
            EXPECT_EQ(identity.error().error_msg, "broker_identity is only available in ZELK mode");
            EXPECT_FALSE(identity.error().error_key.has_value());
        }
    }
}

TEST(ShippedManifests, ZelkAndVjNameTheirMode) {
    for (std::string mode : {"zelk", "vj"}) {
        std::ifstream in(std::string(VK_MODES_DIR) + "/" + mode + ".yaml");
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = parse_mode_config(text.str());
        ASSERT_TRUE(parsed) << mode;
        EXPECT_EQ(parsed->mode_id, mode);
    }
}

}  // namespace
