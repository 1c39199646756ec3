/*
 * Checks for, downloads and installs a newer release, and answers the pages' updater requests. The
 * three steps hand over through two members under one mutex: a check stores the offer, a download
 * copies it and sets the staged flag once the verified archive is unpacked, and an install demands
 * that flag and swaps folders by rename. They must therefore run in that order, and a new check or
 * download withdraws an earlier staged tree. The network steps are coroutines that never hold the
 * mutex while they wait, whereas the install runs synchronously under it.
 */
#include "desktop/services/general_services/self_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/infra/archive/tar_gz.hpp"
#include "desktop/infra/downloads/part_file.hpp"
#include "desktop/infra/signatures/minisign.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::services::general_services {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = vozira_shared::json;

namespace {

constexpr std::size_t manifest_limit = 1024 * 1024;

// Stops at the first character that is no digit: "12-beta" gives 12, while "beta" and an empty
// part give 0.
std::uint64_t leading_number(std::string_view part) {
    std::uint64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The parts are views into the caller's text, which must outlive them. There is at least one part
// even for empty text, and "1..2" yields an empty middle part that later counts as 0. Without a
// further dot the length passed to substr is oversized and gets cut at the end of the text.
std::vector<std::string_view> dotted_parts(std::string_view version) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const auto dot = version.find('.', at);
        parts.push_back(version.substr(at, dot - at));
        if (dot == std::string_view::npos) return parts;
        at = dot + 1;
    }
}

// Null both for a missing member and for one that is not a string. The pointer leads into the
// parsed document and is valid only while that lives.
const std::string* text_member(const json::JsonObject& object, std::string_view key) {
    const auto* value = object.find(key);
    return value ? value->get_if<std::string>() : nullptr;
}

std::optional<std::string> optional_text(const json::JsonObject& object, std::string_view key) {
    const auto* text = text_member(object, key);
    return text ? std::optional(*text) : std::nullopt;
}

// Makes the rename of a folder entry last: the folder holding it is synced.
void sync_folder(const fs::path& folder) {
    // Best effort: when the folder cannot be opened or synced, the swap already made still counts
    // as done.
    vozira_shared::utils::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// Appends to the folder's whole name, so "/opt/kelvo" with ".staging" gives the sibling
// "/opt/kelvo.staging". Download and install both derive the staging path here, which is how the
// second finds what the first unpacked.
fs::path beside(const fs::path& root, std::string_view suffix) { return root.parent_path() / (root.filename().string() + std::string(suffix)); }

}  // namespace

// The first differing part decides: "1.10.0" is newer than "1.9.3" because 10 exceeds 9, and "1.2"
// equals "1.2.0". Text after a part's digits is ignored, so "1.2.0-beta" and "1.2.0" compare equal
// and neither is offered as an update to the other.
int compare_versions(std::string_view a, std::string_view b) {
    const auto left = dotted_parts(a), right = dotted_parts(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const auto l = i < left.size() ? leading_number(left[i]) : 0, r = i < right.size() ? leading_number(right[i]) : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

// Looks for the words anywhere in the name, in any ASCII case: "VJ Terminal" gives "vj-terminal".
// "zelk" is tried first and wins when both words occur.
std::optional<std::string> release_channel(std::string_view product_name) {
    std::string name(product_name);
    for (auto& c : name) c = vozira_shared::utils::to_ascii_lower(c);
    const char* mode = name.find("zelk") != std::string::npos ? "zelk" : name.find("vj") != std::string::npos ? "vj" : nullptr;
    if (!mode) return std::nullopt;
    return std::string(mode) + (name.find("terminal") != std::string::npos ? "-terminal" : "");
}

// A path without a parent is refused, since the staging and former trees are placed next to the
// root. Normalising works on the text alone and resolves no symbolic links.
Result<fs::path, ApiError> SelfUpdater::root() const {
    if (!install_root_ || install_root_->empty() || !install_root_->has_parent_path())
        return release_error("the program's install folder is unknown");
    return install_root_->lexically_normal();
}

// Works on locals until the manifest has been fully vetted and only then changes the stored offer.
// A check that fails earlier therefore leaves the former offer and staged state in place.
asio::awaitable<Result<std::optional<UpdateInfo>, ApiError>> SelfUpdater::check(std::string current_version,
                                                                                 std::string channel) {
    auto url = infra::https::parse_web_url(endpoint_.base_url() + "kelvo/" + channel + "/latest.json");
    if (!url) co_return release_error("invalid update manifest URL: " + url.error());
    const auto& built = manifest_client_.get(endpoint_);
    if (!built) co_return built.error();
    const auto shown = url->text();
    auto response = co_await built->get(*url);
    if (!response) co_return release_error("failed to fetch update manifest " + shown + ": " + response.error().text);
    auto body = co_await response->rest(manifest_limit);
    if (!body) co_return release_error("failed to read update manifest " + shown + ": " + body.error().text);
    const auto status = response->head().status;
    if (status < 200 || status > 299)
        co_return release_error("update manifest " + shown + " returned HTTP " + infra::https::status_text(status));

    auto parsed = json::parse(*body);
    if (!parsed) co_return release_error("the update manifest is not valid JSON: " + parsed.error().full_text());
    // Each lookup yields null when the step before it did, so one test below covers a top level
    // that is no object, a missing member and a member of the wrong type. The pointers stay valid
    // because the parsed document lives in this coroutine's frame.
    const auto* manifest = parsed->get_if<json::JsonObject>();
    const auto* version = manifest ? text_member(*manifest, "version") : nullptr;
    const auto* platforms_value = manifest ? manifest->find("platforms") : nullptr;
    const auto* platforms = platforms_value ? platforms_value->get_if<json::JsonObject>() : nullptr;
    if (!version || !platforms) co_return release_error("the update manifest lacks its version or platforms");
    const auto* platform_value = platforms->find(update_platform_key);
    const auto* platform = platform_value ? platform_value->get_if<json::JsonObject>() : nullptr;
    if (!platform)
        co_return release_error("the platform `" + std::string(update_platform_key) +
                                "` was not found on the response `platforms` object");
    const auto* artefact = text_member(*platform, "url");
    const auto* signature = text_member(*platform, "signature");
    if (!artefact || !signature) co_return release_error("the update manifest's platform lacks its url or signature");
    // The manifest may name any address, so its artefact is held to https and the release host
    // before it can become an offer.
    auto artefact_url = infra::https::parse_web_url(*artefact);
    if (!artefact_url || artefact_url->scheme != "https" || artefact_url->host != endpoint_.host)
        co_return release_error("untrusted update artefact URL: " + *artefact);

    // Taken only after the last co_await: a coroutine may resume on another thread, and a
    // std::mutex must be unlocked by the thread that locked it. The old offer goes even when
    // nothing newer is found, so a later download cannot fetch a release this check did not
    // confirm.
    std::lock_guard lock(mutex_);
    offer_.reset();
    staged_ = false;
    // No silent downgrade: an older release is the rollback's, which the trader picks.
    if (compare_versions(*version, current_version) <= 0) co_return std::optional<UpdateInfo>{};
    UpdateInfo info{current_version, *version, optional_text(*manifest, "pub_date"), optional_text(*manifest, "notes")};
    // The offer takes a copy of info, which is then moved into the answer; the two statements
    // cannot change places.
    offer_ = Offer{info, std::move(artefact_url).value(), *signature};
    co_return std::optional(std::move(info));
}

// Runs from the stored offer to an unpacked staging folder, and sets the staged flag only as its
// very last act. Any earlier return leaves the flag cleared, so install() refuses.
asio::awaitable<Result<std::monostate, ApiError>> SelfUpdater::download(DownloadEvents events) {
    std::optional<Offer> offer;
    {
        // The lock covers just the copy, so a check running meanwhile may replace the stored offer
        // without disturbing this download. The flag is cleared now because the staging folder is
        // about to be wiped.
        std::lock_guard lock(mutex_);
        offer = offer_;
        staged_ = false;
    }
    if (!offer) co_return release_error("no update was found by the last check");
    auto install = root();
    if (!install) co_return std::move(install).error();
    auto key = infra::signatures::read_public_key(endpoint_.update_public_key);
    if (!key) co_return release_error("update signature check failed: " + key.error().reason);
    const auto& built = download_client_.get(endpoint_);
    if (!built) co_return built.error();

    const auto shown = offer->url.text();
    auto response = co_await built->get(offer->url);
    if (!response) co_return release_error("failed to download update " + shown + ": " + response.error().text);
    const auto head = response->head();
    if (head.status < 200 || head.status > 299)
        co_return release_error("update " + shown + " returned HTTP " + infra::https::status_text(head.status));
    // Beside the install folder: the same file system, never inside the running tree.
    auto part = infra::downloads::PartFile::create(beside(*install, ".download"));
    if (!part) co_return release_error("failed to create update download file: " + part.error());
    events.started(head.content_length);
    std::uint64_t before = 0;
    // The stream reports running totals but the pages expect piece sizes: totals of 4096 and then
    // 10000 are passed on as 4096 and 5904.
    const std::function<void(std::uint64_t)> written = [&](std::uint64_t total) {
        events.progress(total - before);
        before = total;
    };
    auto hash = co_await infra::downloads::stream_into(*response, *part, written);
    if (!hash)
        co_return release_error(std::string(hash.error().reading ? "failed to read update download: "
                                                                  : "failed to write update download file: ") +
                                hash.error().text);
    // By now the counter holds the last total written. A short transfer is reported with its byte
    // counts here instead of surfacing as a signature failure; without a declared length this test
    // is skipped.
    if (head.content_length && before != *head.content_length)
        co_return release_error("the update download ended after " + std::to_string(before) + " of " +
                                std::to_string(*head.content_length) + " bytes");
    // Compares the manifest's signature with the hash of the streamed bytes. It has to precede the
    // unpacking, so that no unverified archive is ever parsed.
    if (auto checked = infra::signatures::check_signature(*key, offer->signature, *hash); !checked)
        co_return release_error("update signature check failed: " + checked.error().reason);

    const auto staging = beside(*install, ".staging");
    std::error_code error;
    // Clears what an earlier attempt left. If something could not be removed, create_directory
    // answers false for the existing folder and the download ends, so old and new files never mix
    // in one tree.
    fs::remove_all(staging, error);
    if (!fs::create_directory(staging, error) || error)
        co_return release_error("failed to create " + staging.string() + ": " + error.message());
    if (auto unpacked = infra::archive::extract_tar_gz(part->path(), staging); !unpacked) {
        fs::remove_all(staging, error);
        co_return release_error("failed to unpack the update: " + unpacked.error());
    }
    // Sent only after verification and unpacking, so the pages do not hear of the end when either
    // fails.
    events.finished();
    std::lock_guard lock(mutex_);
    staged_ = true;
    co_return std::monostate{};
}

// Holds the mutex throughout, so no check or download can change the staged state during the swap.
Result<std::monostate, ApiError> SelfUpdater::install() {
    std::lock_guard lock(mutex_);
    if (!staged_) return release_error("no verified update is waiting to be installed");
    auto install = root();
    if (!install) return std::move(install).error();
    const auto staging = beside(*install, ".staging"), previous = beside(*install, ".previous");
    std::error_code error;
    // The former tree has to go first, because rename cannot replace a folder that is not empty. A
    // missing one is no error.
    fs::remove_all(previous, error);
    if (error) return release_error("failed to remove " + previous.string() + ": " + error.message());
    // Between the two renames no folder stands at the install path. The running program keeps its
    // open files, as a rename moves only the folder's name.
    if (::rename(install->c_str(), previous.c_str()) != 0)
        return release_error("failed to move the running version aside: " + std::string(std::strerror(errno)));
    if (::rename(staging.c_str(), install->c_str()) != 0) {
        // The reason is saved before the former version is renamed back, since that call may
        // overwrite errno.
        const std::string why = std::strerror(errno);
        ::rename(previous.c_str(), install->c_str());
        return release_error("failed to put the update in place: " + why);
    }
    // All the renamed entries live in the parent folder, so one sync there covers both renames.
    sync_folder(install->parent_path());
    // The staging folder no longer exists, so another install needs a new check and download
    // first.
    staged_ = false;
    offer_.reset();
    return std::monostate{};
}

namespace {

// Quotes and escapes the text, as a rejection is handed to the page as JSON.
std::string json_text(std::string_view text) {
    std::string out;
    json::TextWriter(out).string(text);
    return out;
}

// The callbacks hold a reference to the app's event channel, so they must not outlive the app. An
// unknown length is written as a bare null.
SelfUpdater::DownloadEvents page_download_events(app::AppHandle& app) {
    auto& pages = app.events();
    return {
        [&pages](std::optional<std::uint64_t> length) {
            pages.emit(update_download_topic, R"({"event":"Started","data":{"contentLength":)" +
                                                  (length ? std::to_string(*length) : "null") + "}}");
        },
        [&pages](std::uint64_t piece) {
            pages.emit(update_download_topic,
                       R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(piece) + "}}");
        },
        [&pages] { pages.emit(update_download_topic, R"({"event":"Finished"})"); },
    };
}

}  // namespace

// Arguments are taken by value so that the coroutine owns them, the responder included, while it
// waits. Each path through it answers the responder once.
asio::awaitable<void> serve_updater_operation(app::AppHandle& app, std::string operation, std::string product_name,
                                              std::string current_version, std::unique_ptr<app::Responder> responder) {
    auto* updater = app.state().try_get<SelfUpdater>();
    if (!updater) {
        responder->reject(json_text("the updater is not available in this build"));
        co_return;
    }
    // Stays "null" unless a step replaces it: that is the answer for a check that finds nothing
    // newer and for a download or install that succeeds.
    Result<std::string, ApiError> answer = std::string("null");
    if (operation == "updater:check") {
        const auto channel = release_channel(product_name);
        if (!channel) {
            responder->resolve("null");  // a build of no channel has no updates
            co_return;
        }
        auto found = co_await updater->check(std::move(current_version), *channel);
        // The first dereference opens the Result and the second the optional, so an empty optional
        // leaves the answer at "null".
        if (!found) answer = std::move(found).error();
        else if (*found) answer = json::write_text(**found);
    } else if (operation == "updater:download") {
        auto events = page_download_events(app);
        auto downloaded = co_await updater->download(std::move(events));
        if (!downloaded) answer = std::move(downloaded).error();
    } else {
        // Every operation other than the two above ends up installing, so the caller must pass
        // only the updater's own operation names.
        auto installed = updater->install();
        if (!installed) answer = std::move(installed).error();
    }
    if (answer) responder->resolve(std::move(*answer));
    else responder->reject(json_text(answer.error().error_msg));
}

}  // namespace vozira_kelvo::services::general_services
