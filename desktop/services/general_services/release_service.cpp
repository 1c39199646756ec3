/*
 * Vets release addresses, fetches a channel's release list, and saves an older version's artefact
 * in the Downloads folder. Both request paths start with a validator that turns the caller's text
 * into a WebUrl or an error, and only that parsed value reaches the HTTPS client. A download then
 * streams into a part file that is hashed on the way, has its detached signature checked against
 * that hash, and only then takes the target's name. The order matters: a refusal at any step
 * before the rename leaves a file already at the target as it was.
 */
#include "desktop/services/general_services/release_service.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "desktop/infra/downloads/part_file.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/infra/signatures/minisign.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::general_services {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using domain::general_dm::RollbackDownloadProgress;
using infra::https::HttpsClient;
using infra::https::WebUrl;

namespace {

// The second path segment of a release list's URL has to equal one of these exactly, case
// included.
constexpr std::array<std::string_view, 4> channels{"vj", "zelk", "vj-terminal", "zelk-terminal"};
constexpr std::string_view default_file_name = "vozira-kelvo-rollback.msi";
// What is read of a release list, of an error answer's text and of a signature file.
constexpr std::size_t manifest_limit = 16 * 1024 * 1024;
constexpr std::size_t error_body_limit = 64 * 1024;
constexpr std::size_t signature_limit = 4 * 1024;

bool success(unsigned status) { return status >= 200 && status <= 299; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = vozira_shared::utils::to_ascii_lower(c);
    return out;
}

// Neither "/" nor "\" is in the set, so a sanitised name stays a single path component and cannot
// lead out of its folder.
bool keeps(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" ()-._").find(c) != std::string_view::npos;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

ApiError release_error(std::string message) {
    return ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(release_fetch_failed)).with_msg(std::move(message));
}

// The path must be exactly three segments, as in /kelvo/zelk/releases.json; a further segment, a
// query or a fragment is refused. Text that does not parse gives "invalid", a parsed URL that
// breaks a rule gives "untrusted".
Result<WebUrl, ApiError> validate_release_manifest_url(std::string_view text, std::string_view host) {
    auto parsed = infra::https::parse_web_url(text);
    if (!parsed) return release_error("invalid release manifest URL: " + parsed.error());
    const auto& url = *parsed;
    const bool trusted = url.scheme == "https" && url.host == host && url.path.size() == 3 && url.path[0] == "kelvo" &&
                         std::ranges::find(channels, url.path[1]) != channels.end() && url.path[2] == "releases.json" &&
                         !url.query && !url.fragment;
    if (!trusted) return release_error("untrusted release manifest URL: " + std::string(text));
    return std::move(parsed).value();
}

// The version must stand between underscores in the file name: "1.2.3" accepts "app_1.2.3_x64.msi"
// but not "app_1.2.30_x64.msi". The ending is compared in lower case, the version as it is
// written. A blank version is refused first, since it would otherwise reduce the search to "__".
Result<WebUrl, ApiError> validate_release_installer_url(std::string_view text, std::string_view version,
                                                        std::string_view host) {
    auto parsed = infra::https::parse_web_url(text);
    if (!parsed) return release_error("invalid rollback installer URL: " + parsed.error());
    const auto& url = *parsed;
    const auto name = url.last_segment().value_or("");
    const auto lower_name = lower(name);
    const auto trimmed = vozira_shared::utils::trim_white_space(version);
    const bool trusted = url.scheme == "https" && url.host == host &&
                         (lower_name.ends_with(".msi") || lower_name.ends_with(".tar.gz")) && !trimmed.empty() &&
                         name.find("_" + std::string(trimmed) + "_") != std::string_view::npos && !url.query &&
                         !url.fragment;
    if (!trusted) return release_error("untrusted rollback installer URL: " + std::string(text));
    return std::move(parsed).value();
}

// Walks the text by UTF-8 characters, so a multi-byte character becomes one "_" and not one for
// each byte, while a byte that does not decode becomes "_" by itself. Dots at the ends go last:
// "../a.msi" turns into ".._a.msi" and then "_a.msi". The result can be empty, which callers have
// to handle.
std::string sanitize_file_name(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = vozira_shared::utils::decode_utf8(text, at);
        out += c && c->length == 1 && keeps(text[at]) ? text[at] : '_';
        at += c ? c->length : 1;
    }
    auto kept = vozira_shared::utils::trim_white_space(out);
    while (kept.starts_with('.')) kept.remove_prefix(1);
    while (kept.ends_with('.')) kept.remove_suffix(1);
    return std::string(kept);
}

// Builds the path from text alone and touches no disk. For version "1.4.0" a URL without a usable
// last segment gives "1.4.0-vozira-kelvo-rollback.msi", while "app_1.4.0_x64.msi" already holds
// the version and stays as it is.
Result<fs::path, ApiError> resolve_rollback_download_path(const WebUrl& url, std::string_view version) {
    const auto segment = url.last_segment().value_or("");
    const bool blank = vozira_shared::utils::trim_white_space(segment).empty();
    auto name = sanitize_file_name(blank ? default_file_name : segment);
    // A name that sanitised to nothing would make the Downloads folder itself the target.
    if (name.empty()) name = default_file_name;
    const auto v = sanitize_file_name(version);
    if (!v.empty() && name.find(v) == std::string::npos) name = v + "-" + name;
    // HOME is consulted only when USERPROFILE is not set at all.
    auto home = variable("USERPROFILE");
    if (!home) home = variable("HOME");
    if (!home) return release_error("failed to resolve user home folder for rollback download");
    return fs::path(*home) / "Downloads" / name;
}

// The first caller builds the client while concurrent callers wait in call_once. A failed build is
// stored just like a good one, so later calls answer the same error without another try, and an
// endpoint passed after the first call has no effect. The returned reference lives as long as this
// object.
const Result<HttpsClient, ApiError>& LazyHttpsClient::get(const ReleaseEndpoint& endpoint) const {
    std::call_once(once_, [&] {
        auto built = HttpsClient::build(limits_, endpoint.extra_ca_file);
        if (built) client_.emplace(std::move(built).value());
        else client_.emplace(release_error("failed to create " + std::string(what_) + " client: " + built.error().text));
    });
    return *client_;
}

// The address is taken by value because the coroutine's frame must own it across suspensions. The
// body is read before the status is judged, so that an HTTP error can carry the host's own text in
// its message.
asio::awaitable<Result<std::string, ApiError>> ReleaseService::fetch_release_json(std::string text) const {
    auto url = validate_release_manifest_url(text, endpoint_.host);
    if (!url) co_return std::move(url).error();
    const auto& built = manifest_client_.get(endpoint_);
    if (!built) co_return built.error();
    const auto* http = &built.value();
    const auto shown = url->text();
    auto response = co_await http->get(*url);
    if (!response) co_return release_error("failed to fetch release manifest " + shown + ": " + response.error().text);
    auto body = co_await response->rest(manifest_limit);
    if (!body) co_return release_error("failed to read release manifest " + shown + ": " + body.error().text);
    const auto& head = response->head();
    auto decoded = infra::https::decode_body_text(*body, head.content_type);
    if (!success(head.status))
        co_return release_error("release manifest " + shown + " returned HTTP " + infra::https::status_text(head.status) +
                                ": " + decoded);
    co_return decoded;
}

namespace {

// Why the artefact's detached signature does not vouch for `hash` under `key_text`; none
// when it does.
asio::awaitable<std::optional<std::string>> signature_refusal(const HttpsClient& http, const WebUrl& artefact,
                                                                 const std::string& key_text,
                                                                 const infra::signatures::FileHash& hash) {
    // The key is parsed first, so an unreadable key ends the check before any request is made.
    auto key = infra::signatures::read_public_key(key_text);
    if (!key) co_return std::move(key).error().reason;
    auto url = artefact;
    // The suffix joins the last path segment, "app_1.2.3_x64.msi" becoming
    // "app_1.2.3_x64.msi.minisig". back() needs a path with at least one segment, which the
    // installer URL check has ensured by asking for a file name.
    url.path.back() += ".minisig";
    const auto shown = url.text();
    auto response = co_await http.get(url);
    if (!response) co_return "signature " + shown + ": " + response.error().text;
    if (!success(response->head().status))
        co_return "signature " + shown + " returned HTTP " + infra::https::status_text(response->head().status);
    auto body = co_await response->rest(signature_limit);
    if (!body) co_return "signature " + shown + ": " + body.error().text;
    auto checked = infra::signatures::check_signature(*key, *body, hash);
    if (!checked) co_return std::move(checked).error().reason;
    co_return std::nullopt;
}

}  // namespace

asio::awaitable<Result<std::string, ApiError>> ReleaseService::download_rollback_installer(std::string text,
                                                                                         std::string version,
                                                                                         ProgressSink progress) const {
    // Nothing is requested or written until the URL has passed, and the target path is settled
    // before the request too, so a missing home folder costs no download.
    auto url = validate_release_installer_url(text, version, endpoint_.host);
    if (!url) co_return std::move(url).error();
    const auto& built = download_client_.get(endpoint_);
    if (!built) co_return built.error();
    const auto* http = &built.value();
    auto target = resolve_rollback_download_path(*url, version);
    if (!target) co_return std::move(target).error();

    const auto shown = url->text();
    auto response = co_await http->get(*url);
    if (!response) co_return release_error("failed to download rollback installer " + shown + ": " + response.error().text);
    const auto head = response->head();
    if (!success(head.status)) {
        // The answer's text is only an extra here: if reading it fails, the message still names
        // the status and ends with nothing after the colon.
        auto body = co_await response->rest(error_body_limit);
        co_return release_error("rollback installer " + shown + " returned HTTP " + infra::https::status_text(head.status) +
                                ": " + (body ? infra::https::decode_body_text(*body, head.content_type) : ""));
    }
    std::error_code folder_error;
    fs::create_directories(target->parent_path(), folder_error);
    if (folder_error) co_return release_error("failed to create rollback download folder: " + folder_error.message());
    auto part = infra::downloads::PartFile::create(*target);
    if (!part) co_return release_error("failed to create rollback installer file: " + part.error());

    // This text is for the pages and the answer only. File operations keep using the path itself,
    // as the conversion may not preserve a name that is not valid UTF-8.
    const auto shown_path = infra::nats_manager::lossy_utf8(target->string());
    // A first report of 0 bytes goes out before any piece arrives, so the pages learn the path and
    // the declared length, if there is one, at once.
    progress(RollbackDownloadProgress::after(0, head.content_length, shown_path));
    // Receives the running total, not the size of the last piece. It captures locals by reference,
    // which holds because they stay in this coroutine's frame until the streaming has ended.
    const std::function<void(std::uint64_t)> written = [&](std::uint64_t total) {
        progress(RollbackDownloadProgress::after(total, head.content_length, shown_path));
    };
    auto hash = co_await infra::downloads::stream_into(*response, *part, written);
    if (!hash && hash.error().reading)
        co_return release_error("failed to read rollback installer download: " + hash.error().text);
    if (!hash) co_return release_error("failed to write rollback installer file: " + hash.error().text);
    // Checks the hash taken while the bytes were written, so the file is not read again. This has
    // to stay ahead of replace(), or an artefact without a matching signature would take the
    // target's name.
    auto refusal = co_await signature_refusal(*http, *url, endpoint_.update_public_key, *hash);
    if (refusal) co_return release_error("rollback installer signature check failed: " + *refusal);
    if (auto replaced = part->replace(*target); !replaced)
        co_return release_error("failed to write rollback installer file: " + replaced.error());
    co_return shown_path;
}

// The namespace is spelled out because this member hides the free function of the same name.
UpdateRuntimeDiagnostics ReleaseService::update_runtime_diagnostics(const app::AppPaths& paths) const {
    return general_services::update_runtime_diagnostics(paths.executable, paths.resource_dir, quarantine_tool_);
}

}  // namespace vozira_kelvo::services::general_services
