#pragma once
// The program's own updater behind the shell's updater operations: it finds a newer signed
// release of the channel on the release host, downloads and verifies its archive and
// unpacks it beside the install folder, then swaps the new tree in, keeping the former one
// as "<root>.previous". Nothing downloaded is unpacked, let alone installed, unless its
// signature checks against the update key; a failure at any step leaves "<root>" as it was.
//
// The manifest, https://<release host>/kelvo/<channel>/latest.json:
//   {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}
// where "signature" is the text of the archive's minisign signature file. Only a strictly
// newer version is offered; the archive must come from the release host too.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/https/web_url.hpp"
#include "desktop/services/general_services/release_service.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::general_services {

inline constexpr std::string_view update_platform_key = "linux-x86_64";

// What a check found: a newer release than the running one.
struct UpdateInfo {
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;

    static constexpr std::string_view wire_name = "UpdateInfo";
    static constexpr std::string_view wire_doc = "A newer signed release than the running one.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = UpdateInfo;
        return std::tuple{member("currentVersion", &T::current_version, Read::required),
                          member("version", &T::version, Read::required),
                          member("date", &T::date, Read::optional, Write::null_when_none),
                          member("body", &T::body, Read::optional, Write::null_when_none)};
    }
};

// Dotted versions compared part by part as whole numbers (a part's leading digits; a
// missing part is 0): negative, zero or positive.
int compare_versions(std::string_view a, std::string_view b);

// The release channel of a product name: "zelk" or "vj", with "-terminal" for a terminal
// build; none for a name with neither word.
std::optional<std::string> release_channel(std::string_view product_name);

class SelfUpdater {
public:
    // Download events: the start (with the declared length, if any), each piece, the end.
    struct DownloadEvents {
        std::function<void(std::optional<std::uint64_t> content_length)> started;
        std::function<void(std::uint64_t piece)> progress;
        std::function<void()> finished;
    };

    // `install_root`: the folder the program runs from, which an install replaces.
    SelfUpdater(const ReleaseEndpoint& endpoint, std::optional<std::filesystem::path> install_root)
        : endpoint_(endpoint), install_root_(std::move(install_root)) {}

    // A newer release of `channel` than `current_version`, or none; kept for the download.
    boost::asio::awaitable<Result<std::optional<UpdateInfo>, ApiError>> check(std::string current_version,
                                                                               std::string channel);
    // The release the last check found, downloaded, verified and unpacked into "<root>.staging".
    boost::asio::awaitable<Result<std::monostate, ApiError>> download(DownloadEvents events);
    // "<root>" becomes "<root>.previous" and the unpacked release "<root>".
    Result<std::monostate, ApiError> install();

private:
    struct Offer {
        UpdateInfo info;
        infra::https::WebUrl url;
        std::string signature;
    };

    Result<std::filesystem::path, ApiError> root() const;

    const ReleaseEndpoint& endpoint_;
    std::optional<std::filesystem::path> install_root_;
    LazyHttpsClient manifest_client_{release_manifest_limits, "update manifest"};
    LazyHttpsClient download_client_{release_download_limits, "update download"};
    std::mutex mutex_;
    std::optional<Offer> offer_;
    bool staged_ = false;
};

// Progress of a running update download goes to the pages on this topic, as
// {"event":"Started","data":{"contentLength":…}}, {"event":"Progress","data":{"chunkLength":…}}
// and {"event":"Finished"}.
inline constexpr std::string_view update_download_topic = "kelvo:updater:download";

// Serves the shell's updater operation "updater:check", "updater:download" or
// "updater:install" and answers the page: the check's UpdateInfo or null, else null; a
// failure's text as the rejection.
boost::asio::awaitable<void> serve_updater_operation(app::AppHandle& app, std::string operation, std::string product_name,
                                                     std::string current_version,
                                                     std::unique_ptr<app::Responder> responder);

}  // namespace vozira_kelvo::services::general_services
