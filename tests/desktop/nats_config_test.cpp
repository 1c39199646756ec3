#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "desktop/infra/nats_manager/nats_config.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo::infra::nats_manager;

TEST(NatsConfig, ExactText) {
    EXPECT_EQ(nats_config_text("vozira-kelvo-42-1700000000123", "/data/store", "0a1b"),
              "\n"
              "server_name: \"vozira-kelvo-42-1700000000123\"\n"
              "port: 4222\n"
              "host: 127.0.0.1\n"
              "http: 127.0.0.1:8222\n"
              "max_payload: 32MB\n"
              "authorization { token: \"0a1b\" }\n"
              "jetstream {\n"
              "  store_dir: \"/data/store\"\n"
              "}\n");
}

TEST(NatsConfig, QuotesAndBackslashesInThePathAreEscaped) {
    EXPECT_NE(nats_config_text("n", "/a\"b\\c", "t").find("  store_dir: \"/a\\\"b\\\\c\"\n"), std::string::npos);
}

TEST(NatsConfig, ServerNameFromPidAndMilliseconds) {
    using namespace std::chrono;
    EXPECT_EQ(nats_server_name(7, system_clock::time_point(seconds(1700000000) + nanoseconds(123'999'999))),
              "vozira-kelvo-7-1700000000123");
    EXPECT_EQ(nats_server_name(7, system_clock::time_point(-seconds(5))), "vozira-kelvo-7-0");
}

TEST(NatsConfig, TokenIsFreshHex) {
    const auto a = new_nats_token(), b = new_nats_token();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(NatsConfig, DataFolderFallsBackToTemporaryFolder) {
    vozira_kelvo::app::AppPaths paths;
    EXPECT_EQ(nats_data_dir(paths), std::filesystem::temp_directory_path() / "vozira-kelvo" / "nats");
    paths.app_data_dir = "/home/u/.local/share/app";
    EXPECT_EQ(nats_data_dir(paths), "/home/u/.local/share/app");
}

TEST(NatsConfig, PrepareWritesOwnerOnlyFileAndStore) {
    vk_test::TempFolder folder;
    const auto data = folder.path() / "deep" / "data";
    // A file left readable by an earlier program must lose its other bits.
    std::filesystem::create_directories(data);
    folder.write("deep/data/nats.conf", "old");
    ::chmod((data / "nats.conf").c_str(), 0644);

    auto files = prepare_nats_runtime(data, 99);
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(std::filesystem::is_directory(data / "store"));
    EXPECT_EQ(files->config_path, data / "nats.conf");
    EXPECT_TRUE(files->server_name.starts_with("vozira-kelvo-99-"));

    struct stat info{};
    ASSERT_EQ(::stat(files->config_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(files->config_path).rdbuf();
    EXPECT_EQ(text.str(), nats_config_text(files->server_name, (data / "store").string(), files->token));
}

TEST(NatsConfig, UnwritableFolderIsNt0001) {
    vk_test::TempFolder folder;
    folder.write("blocker", "a file where a folder must go");
    auto files = prepare_nats_runtime(folder.path() / "blocker" / "data", 1);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().error_code, "NT0001");
    EXPECT_TRUE(files.error().error_msg.starts_with("Failed to prepare embedded NATS runtime: "));
}

}  // namespace
