#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "desktop/infra/nats_manager/nats_config.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo::infra::nats_manager;

TEST(NatsConfig, ExactText) {
    EXPECT_EQ(nats_config_text("vozira-kelvo-42-1700000000123", "/data/store", "UABC", tls_files_in("/data")),
              "\n"
              "server_name: \"vozira-kelvo-42-1700000000123\"\n"
              "port: 4222\n"
              "host: 127.0.0.1\n"
              "http: 127.0.0.1:8222\n"
              "max_payload: 8MB\n"
              "authorization { users = [ { nkey: \"UABC\" } ] }\n"
              "tls {\n"
              "  cert_file: \"/data/nats-server-cert.pem\"\n"
              "  key_file: \"/data/nats-server-key.pem\"\n"
              "}\n"
              "jetstream {\n"
              "  store_dir: \"/data/store\"\n"
              "}\n");
}

TEST(NatsConfig, QuotesAndBackslashesInThePathAreEscaped) {
    EXPECT_NE(nats_config_text("n", "/a\"b\\c", "t", tls_files_in("/a\"b")).find("  store_dir: \"/a\\\"b\\\\c\"\n"),
              std::string::npos);
    EXPECT_NE(nats_config_text("n", "/s", "t", tls_files_in("/a\"b")).find("  key_file: \"/a\\\"b/nats-server-key.pem\"\n"),
              std::string::npos);
}

TEST(NatsConfig, ServerNameFromPidAndMilliseconds) {
    using namespace std::chrono;
    EXPECT_EQ(nats_server_name(7, system_clock::time_point(seconds(1700000000) + nanoseconds(123'999'999))),
              "vozira-kelvo-7-1700000000123");
    EXPECT_EQ(nats_server_name(7, system_clock::time_point(-seconds(5))), "vozira-kelvo-7-0");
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
    EXPECT_TRUE(files->user_key.public_key.starts_with("U"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "store"));
    EXPECT_EQ(files->config_path, data / "nats.conf");
    EXPECT_TRUE(files->server_name.starts_with("vozira-kelvo-99-"));

    struct stat info{};
    ASSERT_EQ(::stat(files->config_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(files->config_path).rdbuf();
    EXPECT_EQ(text.str(), nats_config_text(files->server_name, (data / "store").string(), files->user_key.public_key,
                                           tls_files_in(data)));
    // Only the public key is written; the seed stays in memory.
    EXPECT_EQ(text.str().find(files->user_key.seed), std::string::npos);

    // The server's certificate and its key, each owner-only; the certificate is the one
    // the clients are given, and the key is in its file alone.
    for (const auto& file : {tls_files_in(data).certificate, tls_files_in(data).key}) {
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    std::stringstream certificate, key;
    certificate << std::ifstream(tls_files_in(data).certificate).rdbuf();
    key << std::ifstream(tls_files_in(data).key).rdbuf();
    EXPECT_EQ(certificate.str(), files->server_certificate);
    EXPECT_TRUE(certificate.str().starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(key.str().starts_with("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(text.str().find("PRIVATE KEY"), std::string::npos);
}

TEST(NatsConfig, UnwritableFolderIsNt0001) {
    vk_test::TempFolder folder;
    folder.write("blocker", "a file where a folder must go");
    auto files = prepare_nats_runtime(folder.path() / "blocker" / "data", 1);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().error_code, "NT0001");
    EXPECT_TRUE(files.error().error_msg.starts_with("Failed to prepare embedded NATS runtime: "));
}

std::string content(const std::filesystem::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// A second program finds the instance lock taken before it writes anything: the running
// one's configuration and key stay as they are, byte for byte.
TEST(NatsConfig, SecondInstanceLeavesTheFirstOnesFilesUntouched) {
    vk_test::TempFolder folder;
    const auto data = folder.path() / "data";
    auto first = std::make_unique<vozira_shared::Result<NatsRuntimeFiles, vozira_shared::error::ApiError>>(prepare_nats_runtime(data, 10));
    ASSERT_TRUE(*first) << first->error();
    const auto config_before = content(data / "nats.conf");
    const auto lock_before = content(data / "instance.lock");

    auto second = prepare_nats_runtime(data, 11);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().error_key, "NT0002.portUnavailable");
    EXPECT_EQ(content(data / "nats.conf"), config_before);
    EXPECT_EQ(content(data / "instance.lock"), lock_before);

    // Once the first is gone, the next start takes over.
    first.reset();
    auto third = prepare_nats_runtime(data, 12);
    ASSERT_TRUE(third) << third.error();
    EXPECT_NE(content(data / "nats.conf"), config_before);
}

// The folders are the user's alone, whatever the umask.
TEST(NatsConfig, FoldersAreCreatedForTheOwnerOnly) {
    vk_test::TempFolder folder;
    const mode_t umask_before = ::umask(0);
    auto files = prepare_nats_runtime(folder.path() / "new" / "data", 1);
    ::umask(umask_before);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(mode_of(folder.path() / "new"), 0700u);
    EXPECT_EQ(mode_of(folder.path() / "new" / "data"), 0700u);
    EXPECT_EQ(mode_of(folder.path() / "new" / "data" / "store"), 0700u);
    EXPECT_EQ(mode_of(folder.path() / "new" / "data" / "nats.conf"), 0600u);
}

// A folder others may write to, or another user's, is refused before anything is written.
TEST(NatsConfig, FoldersOthersControlAreRefused) {
    vk_test::TempFolder folder;
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> spoil;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"world-writable", [](const auto& p) { ::chmod(p.c_str(), 0777); }, "writable by other users"},
        {"group-writable", [](const auto& p) { ::chmod(p.c_str(), 0770); }, "writable by other users"},
        {"other owner", [](const auto& p) { ASSERT_EQ(::chown(p.c_str(), ::geteuid() + 1, -1), 0); },
         "owned by another user"},
    };
    for (const auto& c : cases) {
        if (c.name == "other owner" && ::geteuid() != 0) continue;  // only root can give a folder away
        // The data folder itself, or the folder that holds it.
        for (const bool holder : {false, true}) {
            const auto base = folder.path() / (c.name + (holder ? " holder" : ""));
            const auto data = base / "data";
            std::filesystem::create_directories(data);
            ::chmod(base.c_str(), 0700);
            ::chmod(data.c_str(), 0700);
            const auto spoiled = holder ? base : data;
            c.spoil(spoiled);
            auto files = prepare_nats_runtime(data, 1);
            ASSERT_FALSE(files) << spoiled;
            EXPECT_EQ(files.error().error_code, "NT0001");
            EXPECT_EQ(files.error().error_msg,
                      "Failed to prepare embedded NATS runtime: " + spoiled.string() + ": " + c.detail);
            EXPECT_FALSE(std::filesystem::exists(data / "nats.conf")) << spoiled;
        }
    }
}

// A link planted where the configuration goes is replaced, never followed.
TEST(NatsConfig, PlantedLinkIsReplacedNotFollowed) {
    vk_test::TempFolder folder;
    const auto data = folder.path() / "data";
    std::filesystem::create_directories(data);
    ::chmod(data.c_str(), 0700);
    const auto victim = folder.write("victim.txt", "precious");
    std::filesystem::create_symlink(victim, data / "nats.conf");
    std::filesystem::create_symlink(victim, data / "instance.lock");

    EXPECT_FALSE(prepare_nats_runtime(data, 1));  // the lock file itself is a link: refused
    std::filesystem::remove(data / "instance.lock");
    auto files = prepare_nats_runtime(data, 1);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(data / "nats.conf"));
    EXPECT_NE(content(data / "nats.conf").find("nkey: "), std::string::npos);
}

}  // namespace
