#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shared/json/codec.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "workers/ostrel/device_data/device_data.hpp"
#include "workers/ostrel/runtime/unbounded_channel.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vozira_shared::json;
using namespace ostrel::device_data;

EnumMappings mappings_with(std::map<std::string, std::string> device_types) {
    EnumMappings m;
    m.server_request_device_data_type = std::move(device_types);
    return m;
}

json::JsonValue message(const std::string& text) { return json::parse(text).value(); }

class DeviceData : public ::testing::Test {
protected:
    vk_test::TempFolder folder;
    fs::path log_file = folder.path() / "logs" / "device.log";
    LibrarySearch library{std::nullopt, std::nullopt, fs::path(FAKE_CTP_PATH), false};

    void SetUp() override {
        ::setenv("VOZIRA_ZELK_DEVICE_DATA_LOG", log_file.c_str(), 1);
        ::unsetenv("FAKE_CTP_LEN");
        ::unsetenv("FAKE_CTP_STATUS");
    }

    // The error code, or the answer's text.
    std::string outcome(const std::string& request, const std::optional<EnumMappings>& mappings =
                                                        mappings_with({{"7", "CTP"}, {"8", "UFX"}, {"-3", "ksft"}})) {
        auto answer = build_device_data_response_with_enum_lookup(message(request), mappings, library);
        if (!answer) return answer.error().error_code + " " + answer.error().error_msg;
        return json::write_text(*answer);
    }

    std::vector<std::string> log_events() const {
        std::ifstream in(log_file);
        std::vector<std::string> events;
        for (std::string line; std::getline(in, line);) {
            auto record = json::parse(line).value();
            events.push_back(*record.get_if<json::JsonObject>()->find("event")->get_if<std::string>());
        }
        return events;
    }
};

const std::string fake_64 =  // Base64 of the stand-in library's 64 bytes
    "Vk9aSVJBLVRFU1RWT1pJUkEtVEVTVFZPWklSQS1URVNUVk9aSVJBLVRFU1RWT1pJUkEtVEVTVFZPWklSQS1URQ==";

TEST_F(DeviceData, AnswersWithTheCollectedBytesInBase64) {
    EXPECT_EQ(outcome(R"({"data":{"request_device_data_type":7,"request_id":"42"},"request_guid":"g-1"})"),
              R"({"data":{"request_id":42,"response_device_data":")" + fake_64 +
                  R"(","response_device_data_type":7},"event":"server:request_device_data","request_guid":"g-1"})");
    EXPECT_NE(outcome(R"({"device_data_type":" +7 ","RequestID":-5})").find(R"("request_id":-5,)"), std::string::npos);
    EXPECT_NE(outcome(R"({"deviceDataType":"-3","requestId":1})").find(R"("response_device_data_type":-3})"),
              std::string::npos);
    std::regex fresh_guid(R"(.*"request_guid":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\})");
    EXPECT_TRUE(std::regex_match(outcome(R"({"device_data_type":7,"request_id":1,"request_guid":5})"), fresh_guid));
}

TEST_F(DeviceData, RefusesUnusableRequestsWithTheirCodes) {
    struct Case {
        std::string request;
        std::string code;
    };
    const Case cases[] = {
        {R"({"request_id":1})", "DV0006"},
        {R"({})", "DV0006"},
        {R"({"device_data_type":"7.0","request_id":1})", "DV0006"},
        {R"({"device_data_type":"+","request_id":1})", "DV0006"},
        {R"({"device_data_type":"","request_id":1})", "DV0006"},
        {R"({"device_data_type":7.5,"request_id":1})", "DV0006"},
        {R"({"device_data_type":7e0,"request_id":1})", "DV0006"},
        {R"({"device_data_type":2147483648,"request_id":1})", "DV0006"},
        {R"({"data":{"response_device_data_type":null},"device_data_type":7,"request_id":1})", "DV0006"},
        {R"({"device_data_type":7})", "DV0007"},
        {R"({"device_data_type":7,"request_id":9223372036854775808})", "DV0007"},
        {R"({"device_data_type":9,"request_id":1})", "DV0005 unsupported ZELK requested device data type 9"},
        {R"({"device_data_type":8,"request_id":1})", "DV0008 Hundsun UFX device collection is not implemented"},
    };
    for (const auto& c : cases) EXPECT_TRUE(outcome(c.request).starts_with(c.code)) << c.request << ": " << outcome(c.request);
    EXPECT_TRUE(outcome(R"({"device_data_type":7,"request_id":1})", std::nullopt).starts_with("DV0005"));
}

TEST_F(DeviceData, TheLibrarysLengthAndStatusDecide) {
    const std::string request = R"({"device_data_type":7,"request_id":1})";
    ::setenv("FAKE_CTP_LEN", "300", 1);
    ::setenv("FAKE_CTP_STATUS", "5", 1);
    EXPECT_NE(outcome(request).find(R"("response_device_data":"Vk9a)"), std::string::npos);
    for (const char* length : {"0", "5000", "-1"}) {
        ::setenv("FAKE_CTP_LEN", length, 1);
        EXPECT_EQ(outcome(request), std::string("DV0003 CTP device collection returned invalid length ") + length +
                                        " with code 5");
    }
    library.configured_file = FAKE_CTP_WITHOUT_ENTRY_PATH;
    EXPECT_EQ(outcome(request), "DV0004 CTP device collection function CTP_GetSystemInfo not found in native library");
    library.configured_file = folder.write("LinuxDataCollect.so", "not a library");
    ::chmod(library.configured_file->c_str(), 0644);
    EXPECT_TRUE(outcome(request).starts_with("DV0002 failed to load CTP device collection library '")) << outcome(request);
    library.configured_file = folder.path() / "missing.so";
    EXPECT_EQ(outcome(request), "DV0001 CTP device collection library not found; set VOZIRA_DEVICE_COLLECT_LIB to "
                                "WinDataCollect.dll/MacDataCollect/LinuxDataCollect.so");
}

TEST_F(DeviceData, TheSearchSkipsWorkingFoldersAndFilesOthersCouldHavePlanted) {
    fs::path exe = folder.path() / "exe";
    fs::path cwd = folder.path() / "cwd";
    auto plant = [](const fs::path& file, fs::perms perms) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        fs::permissions(file, perms);
        return file;
    };
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    plant(cwd / "libLinuxDataCollect.so", owner_only);
    LibrarySearch search{exe, cwd, folder.path() / "missing.so", false};
    EXPECT_EQ(find_collect_library(search), std::nullopt);  // the working folder needs development paths
    search.development_paths = true;
    EXPECT_EQ(find_collect_library(search), cwd / "libLinuxDataCollect.so");
    auto in_resources = plant(exe / "resources" / "bin" / "LinuxDataCollect.so", owner_only);
    EXPECT_EQ(find_collect_library(search), in_resources);
    plant(exe / "LinuxDataCollect.so", owner_only | fs::perms::others_write);
    EXPECT_EQ(find_collect_library(search), in_resources);  // writable by others: skipped
    auto beside = plant(exe / "libLinuxDataCollect.so", owner_only);
    EXPECT_EQ(find_collect_library(search), beside);
    search.configured_file = in_resources;
    EXPECT_EQ(find_collect_library(search), in_resources);
}

TEST(ResolveDeviceDataKind, NormalisesTheLabel) {
    EXPECT_EQ(resolve_device_data_kind("KSFT"), DeviceDataKind::CtpSystemInfo);
    EXPECT_EQ(resolve_device_data_kind("Ctp"), DeviceDataKind::CtpSystemInfo);
    EXPECT_EQ(resolve_device_data_kind("ufx"), DeviceDataKind::HundsunUfx);
    EXPECT_EQ(resolve_device_data_kind("K.S.F.T"), std::nullopt);
    EXPECT_EQ(resolve_device_data_kind(" ctp"), std::nullopt);
    EXPECT_EQ(resolve_device_data_kind(std::nullopt), std::nullopt);
}

TEST_F(DeviceData, TheRouterLeavesItsRecordsInOrder) {
    boost::asio::io_context io;
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(io.get_executor());
    ostrel::state::set_ws_command_sender(sender);
    ::setenv("VOZIRA_DEVICE_COLLECT_LIB", FAKE_CTP_PATH, 1);
    auto mappings = mappings_with({{"7", "CTP"}});
    EXPECT_TRUE(answer_device_data_request(message(R"({"event":"server:request_device_data","device_data_type":7,
                                                       "request_id":3,"request_guid":"g"})"),
                                           mappings));
    auto sent = receiver.try_receive();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->text.starts_with(R"({"data":{"request_id":3,)")) << sent->text;
    EXPECT_FALSE(answer_device_data_request(message(R"({"event":"server:request_device_data"})"), mappings));
    EXPECT_EQ(log_events(), (std::vector<std::string>{"received", "collected", "queued_response", "received", "failed"}));
    std::ifstream in(log_file);
    std::string line;
    for (int i = 0; i < 5; ++i) std::getline(in, line);
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\{"event":"failed","fields":\{"data_keys":\[\],"error_code":"DV0006","error_key":"DV0006",)"
                         R"("error_msg":"ZELK device-data request missing device-data type","has_data":false,)"
                         R"("request_guid":null,"top_level_keys":\["event"\]\},"timestamp_ms":\d+\})")))
        << line;
    struct stat st {};
    ASSERT_EQ(::stat(log_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ::unsetenv("VOZIRA_DEVICE_COLLECT_LIB");
    ostrel::state::clear_ws_command_sender();
}

TEST_F(DeviceData, AnUnwritableLogLosesOnlyTheRecord) {
    ::setenv("VOZIRA_ZELK_DEVICE_DATA_LOG", (folder.write("file", "x") / "below-a-file.log").c_str(), 1);
    EXPECT_TRUE(build_device_data_response_with_enum_lookup(message(R"({"device_data_type":7,"request_id":1})"),
                                                            mappings_with({{"7", "CTP"}}), library));
}

TEST_F(DeviceData, TheLogsFolderIsPrivateAndALinkInTheLogsPlaceIsNotFollowed) {
    const mode_t previous = ::umask(0);  // a folder made with the umask's leave would be open to all
    append_device_data_debug_log("first", {});
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(log_file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(log_events(), std::vector<std::string>{"first"});

    // Someone else's file, planted behind a link where the log goes.
    const fs::path target = folder.write("target", "untouched\n");
    fs::remove(log_file);
    fs::create_symlink(target, log_file);
    append_device_data_debug_log("second", {});
    std::ifstream in(target);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "untouched\n");
    EXPECT_TRUE(fs::is_symlink(log_file));
}

}  // namespace
