#pragma once
// ReleaseService: the release history of an update channel and the download of an older
// version's artefact, both from the release host alone. Every failure is an ApiError of
// the code "UPDATER_RELEASE_FETCH_FAILED" with a message of its own and no key.
//
// A downloaded artefact counts only once its detached minisign signature (the artefact's
// URL + ".minisig") matches the update key; until then it lives in a fresh temporary file
// beside its target, which replaces the target in one rename. On Linux nothing is opened
// and the program keeps running.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/general_dm/rollback_dm.hpp"
#include "desktop/infra/https/https_get.hpp"
#include "desktop/infra/https/web_url.hpp"
#include "desktop/services/general_services/release_endpoint.hpp"
#include "desktop/services/general_services/update_diagnostics.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::general_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::string_view release_fetch_failed = "UPDATER_RELEASE_FETCH_FAILED";
// What a download waits for: 15 s to connect, 60 s for each next piece, 30 minutes in all.
inline constexpr infra::https::Limits release_download_limits{std::chrono::seconds(15), std::chrono::seconds(60),
                                                              std::chrono::minutes(30)};
// A release list is fetched whole within 15 s.
inline constexpr infra::https::Limits release_manifest_limits{std::chrono::seconds(15), std::nullopt,
                                                              std::chrono::seconds(15)};

ApiError release_error(std::string message);

// The URL when it names a channel's release list on `host`; else "invalid …"/"untrusted …".
Result<infra::https::WebUrl, ApiError> validate_release_manifest_url(std::string_view text, std::string_view host);
// The URL when it names an ".msi", ".app.tar.gz" or ".tar.gz" artefact of `version` on `host`.
Result<infra::https::WebUrl, ApiError> validate_release_installer_url(std::string_view text, std::string_view version,
                                                                      std::string_view host);
// Letters, digits, blank, "(", ")", "-", "." and "_" kept, anything else one "_"; then
// trimmed of white space and of dots.
std::string sanitize_file_name(std::string_view text);
// ~/Downloads/<the artefact's sanitised name>, the version put in front when it lacks it.
Result<std::filesystem::path, ApiError> resolve_rollback_download_path(const infra::https::WebUrl& url,
                                                                       std::string_view version);

// An HTTPS client built on first use and kept: reading the system's certificate store is
// left out of start-up and done once, while each request still makes a connection of its own.
class LazyHttpsClient {
public:
    LazyHttpsClient(infra::https::Limits limits, std::string_view what) : limits_(limits), what_(what) {}
    // The client, or "failed to create <what> client: …".
    const Result<infra::https::HttpsClient, ApiError>& get(const ReleaseEndpoint& endpoint) const;

private:
    infra::https::Limits limits_;
    std::string_view what_;
    mutable std::once_flag once_;
    mutable std::optional<Result<infra::https::HttpsClient, ApiError>> client_;
};

class ReleaseService {
public:
    using ProgressSink = std::function<void(const domain::general_dm::RollbackDownloadProgress&)>;

    // `quarantine_tool`: the program that reports a file's quarantine attribute.
    explicit ReleaseService(const ReleaseEndpoint& endpoint,
                            std::filesystem::path quarantine_tool = std::filesystem::path(default_quarantine_tool))
        : endpoint_(endpoint), quarantine_tool_(std::move(quarantine_tool)) {}

    // The release list's text as the host sent it, decoded by its character set.
    boost::asio::awaitable<Result<std::string, ApiError>> fetch_release_json(std::string url) const;

    // Saves the artefact in the Downloads folder and answers its path; `progress` hears of
    // the start and of every piece written.
    boost::asio::awaitable<Result<std::string, ApiError>> download_rollback_installer(std::string url,
                                                                                     std::string version,
                                                                                     ProgressSink progress) const;

    // Where and how the program of `paths` runs; waits for the quarantine tool twice.
    UpdateRuntimeDiagnostics update_runtime_diagnostics(const app::AppPaths& paths) const;

private:
    const ReleaseEndpoint& endpoint_;
    std::filesystem::path quarantine_tool_;
    LazyHttpsClient manifest_client_{release_manifest_limits, "release manifest"};
    LazyHttpsClient download_client_{release_download_limits, "rollback download"};
};

}  // namespace vozira_kelvo::services::general_services
