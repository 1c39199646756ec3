// The program's own updater against a real HTTPS release host (tests/peers/release_server)
// with a throw-away signing key: the manifest's check, the signed download, the archive's
// unpacking and the swap beside a scratch install folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop/infra/https/https_get.hpp"
#include "desktop/services/general_services/self_updater.hpp"
#include "tests/desktop/run_on_runtime.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/release_server.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::general_services;
namespace fs = std::filesystem;
using vk_test::run;

// Plays a whole release cycle on disk: an archive is built and signed, a manifest announces it,
// and the updater checks, downloads and installs it over a folder holding version 0.2.16. The
// order matters, since the signature can be fetched only once the archive exists, and install
// works on what the preceding download left in the same updater. Tests spoil one step of that
// chain and then compare the error text and the contents of the scratch folder. The host's files
// and the install folder live in separate temporary folders, so leftovers of an update are easy to
// spot.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is flushed and closed before the function returns and the next step can read the file at once.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Makes `archive` with Python's tarfile from a list of entries, one per line:
// "file NAME TEXT", "dir NAME", "link NAME TARGET", "fifo NAME".
void make_archive(const fs::path& archive, const std::string& entries) {
    const auto script = archive.string() + ".py";
    // Each line is split at its first two spaces only, so a file's text may contain spaces but a
    // name may not: `file bin/vozira-kelvo new program` gives the text `new program`. Names and
    // link targets go into the archive exactly as written, which is what lets a test produce
    // entries such as `../evil`.
    write_file(script, R"(import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as out:
    for line in sys.argv[2].splitlines():
        kind, name, *rest = line.split(" ", 2)
        info = tarfile.TarInfo(name)
        if kind == "file":
            data = rest[0].encode(); info.size = len(data); info.mode = 0o755
            out.addfile(info, io.BytesIO(data)); continue
        info.type = {"dir": tarfile.DIRTYPE, "link": tarfile.SYMTYPE, "fifo": tarfile.FIFOTYPE}[kind]
        if kind == "link": info.linkname = rest[0]
        out.addfile(info)
)");
    // The single quotes carry the line breaks of `entries` through the shell as one argument.
    // Entries and paths must therefore not contain a single quote themselves.
    const auto command = "/usr/bin/python3 '" + script + "' '" + archive.string() + "' '" + entries + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class SelfUpdate : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list: the folders, then the
    // server on its folder, then the endpoint from the server's port, key and CA file, and the
    // updater last. Moving a declaration could make an initialiser read a member that does not
    // exist yet.
    SelfUpdate()
        : server_(host_.path()),
          endpoint_{"localhost", server_.port(), server_.public_key(), server_.ca_file()},
          install_(scratch_.path() / "kelvo"),
          updater_(endpoint_, install_) {
        write_file(install_ / "version", "0.2.16");
    }

    // Publishes `archive_entries` as 0.3.0, signed by the host's key.
    void publish(const std::string& archive_entries) {
        // The archive has to be in place first, because announcing it asks the host for its
        // signature.
        make_archive(archive(), archive_entries);
        announce();
    }

    // The manifest of 0.3.0 with the archive as it is now and `signature`, else its own.
    void announce(std::optional<std::string> signature = std::nullopt) {
        if (!signature) signature = fetch("/files/kelvo_0.3.0.tar.gz.minisig");
        // The signature file has several lines, so it is written as a JSON string with its line
        // breaks escaped.
        write_manifest("0.3.0", R"({"linux-x86_64":{"url":")" + server_.url("/files/kelvo_0.3.0.tar.gz") +
                                    R"(","signature":)" + vozira_shared::json::write_text(*signature) + "}}");
    }

    fs::path archive() const { return host_.path() / "files" / "kelvo_0.3.0.tar.gz"; }

    // `platforms` is spliced in as raw JSON, so a test can announce other platforms or addresses.
    // The notes and the date are fixed and come back as `body` and `date` in the check's answer.
    void write_manifest(const std::string& version, const std::string& platforms) {
        write_file(host_.path() / "kelvo" / "zelk" / "latest.json",
                   R"({"version":")" + version + R"(","notes":"Faster fills","pub_date":"2026-12-01T00:00:00Z","platforms":)" +
                       platforms + "}");
    }

    std::string fetch(const std::string& path) {
        auto client = infra::https::HttpsClient::build({std::chrono::seconds(15), std::nullopt, std::chrono::seconds(15)},
                                                       server_.ca_file());
        auto url = infra::https::parse_web_url(server_.url(path));
        // The coroutine reads its captures through the lambda object, which is a temporary. That
        // holds because `run` blocks until the result is there, within the same full expression.
        auto body = run([&]() -> boost::asio::awaitable<std::string> {
            auto response = co_await client->get(*url);
            co_return *co_await response->rest(1 << 20);
        }());
        return body;
    }

    Result<std::optional<UpdateInfo>, ApiError> check(const std::string& current = "0.2.16") {
        return run(updater_.check(current, "zelk"));
    }

    // Check, download and install; the first failure's text, or "installed".
    std::string update() {
        auto found = check();
        // Two layers: the outer result tells whether the check worked, the inner optional whether
        // there is something newer to offer.
        if (!found) return found.error().error_msg;
        if (!*found) return "no update";
        // Neither counter is reset, so a test that updates more than once would see the sums of
        // all its downloads.
        SelfUpdater::DownloadEvents events{[this](auto length) { started_.push_back(length); },
                                           [this](std::uint64_t piece) { received_ += piece; }, [] {}};
        if (auto downloaded = run(updater_.download(std::move(events))); !downloaded) return downloaded.error().error_msg;
        if (auto installed = updater_.install(); !installed) return installed.error().error_msg;
        return "installed";
    }

    // The install folder untouched and nothing left beside it.
    void expect_untouched() {
        EXPECT_EQ(read_file(install_ / "version"), "0.2.16");
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(scratch_.path())) beside.push_back(entry.path().filename());
        // Comparing the full list catches a leftover staging folder or a `kelvo.previous` alike.
        EXPECT_EQ(beside, std::vector<std::string>{"kelvo"});
    }

    vk_test::TempFolder host_;
    vk_test::TempFolder scratch_;
    vk_test::ReleaseServer server_;
    ReleaseEndpoint endpoint_;
    fs::path install_;
    SelfUpdater updater_;
    std::vector<std::optional<std::uint64_t>> started_;
    std::uint64_t received_ = 0;
};

TEST_F(SelfUpdate, OffersOnlyAStrictlyNewerReleaseOfThisPlatform) {
    publish("file version 0.3.0");
    auto found = check();
    ASSERT_TRUE(found) << found.error().error_msg;
    ASSERT_TRUE(*found);
    EXPECT_EQ(vozira_shared::json::write_text(**found),
              R"({"currentVersion":"0.2.16","version":"0.3.0","date":"2026-12-01T00:00:00Z","body":"Faster fills"})");
    // An equal version, a shortened one and a higher one all yield a successful check without an
    // offer, not an error.
    for (const char* current : {"0.3.0", "0.3", "1.0.0"}) {
        auto same = check(current);
        ASSERT_TRUE(same) << current;
        EXPECT_FALSE(*same) << current;
    }
    // The release is newer but has no entry for this platform, which counts as a failure and not
    // as `no update`.
    write_manifest("0.3.0", R"({"darwin-aarch64":{"url":"x","signature":"y"}})");
    auto missing = check();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_msg, "the platform `linux-x86_64` was not found on the response `platforms` object");
    write_manifest("0.3.0", R"({"linux-x86_64":{"url":"https://elsewhere.test/kelvo_0.3.0.tar.gz","signature":"y"}})");
    EXPECT_FALSE(check());
    write_file(host_.path() / "kelvo" / "zelk" / "latest.json", "{\"version\":");
    EXPECT_FALSE(check());
}

TEST_F(SelfUpdate, InstallsTheSignedTreeAndKeepsTheFormerOneAsPrevious) {
    publish("dir bin\nfile bin/vozira-kelvo new program\nfile version 0.3.0\nlink current bin/vozira-kelvo");
    ASSERT_EQ(update(), "installed");
    EXPECT_EQ(read_file(install_ / "version"), "0.3.0");
    // Reading goes through the link, so this proves both that the link was unpacked and that its
    // relative target resolves inside the new tree.
    EXPECT_EQ(read_file(install_ / "current"), "new program");
    // This is mode 0755, the one the archive script gives its files.
    EXPECT_TRUE(fs::status(install_ / "bin" / "vozira-kelvo").permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                                                 fs::perms::group_exec | fs::perms::others_read |
                                                                                 fs::perms::others_exec));
    EXPECT_EQ(read_file(scratch_.path() / "kelvo.previous" / "version"), "0.2.16");
    EXPECT_FALSE(fs::exists(scratch_.path() / "kelvo.staging"));
    EXPECT_EQ(started_.size(), 1u);
    // An empty optional would not equal a number, so the length must have been announced up front
    // and must match the sum of the pieces.
    EXPECT_EQ(started_[0], received_);
}

TEST_F(SelfUpdate, RefusesWhatTheKeyDoesNotVouchFor) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"archive changed after signing",
         [&] {
             // Flipping one bit in the middle keeps the length the same, and the manifest still
             // carries the signature of the former bytes.
             auto bytes = read_file(archive());
             bytes[bytes.size() / 2] ^= 1;
             write_file(archive(), bytes);
         },
         "update signature check failed: the signature does not match the file"},
        {"trusted comment altered",
         [&] {
             // The search text is 18 characters long with its leading line break, so the `x` lands
             // at the start of the comment's own text. The line break also keeps the search from
             // matching inside `untrusted comment: `.
             auto altered = fetch("/files/kelvo_0.3.0.tar.gz.minisig");
             altered.insert(altered.find("\ntrusted comment: ") + 18, "x");
             announce(altered);
         },
         "update signature check failed: the trusted comment does not match its signature"},
        {"signed by another key",
         [&] {
             // A second host has a key of its own.
             vk_test::TempFolder other_root;
             vk_test::ReleaseServer other(other_root.path());
             endpoint_.update_public_key = other.public_key();
         },
         "update signature check failed: the signature was made with another key"},
    };
    for (const auto& c : cases) {
        publish("file version 0.3.0");
        // A former case may have put another key here, so it is set back before the next one makes
        // its own change.
        endpoint_.update_public_key = server_.public_key();
        c.arrange();
        EXPECT_EQ(update(), c.failure) << c.name;
        expect_untouched();
    }
}

TEST_F(SelfUpdate, RefusesArchivesThatReachOutsideTheInstallFolder) {
    // The fifth case needs the links resolved in turn: `d/up` leads to the install folder itself
    // and is still inside, but `d/up/..` then climbs one level further, although by its spelling
    // it looks like plain `d`. In the sixth, the link stays inside and it is the file written
    // through it that is refused.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"file ../evil x", "leads outside the install folder"},
        {"file /tmp/evil x", "leads outside the install folder"},
        {"link out ../../etc", "leads outside the install folder"},
        {"link abs /etc/passwd", "leads outside the install folder"},
        {"dir d\nlink d/up ..\nlink escape d/up/..", "leads outside the install folder"},
        {"link d .\nfile d/x y", "lies behind a link"},
        {"fifo pipe", "is of a kind a program tree does not hold"},
    };
    for (const auto& [entries, failure] : cases) {
        publish(entries);
        const auto outcome = update();
        EXPECT_NE(outcome.find(failure), std::string::npos) << entries << ": " << outcome;
        // The prefix shows that the signature was accepted and that unpacking itself refused the
        // archive.
        EXPECT_TRUE(outcome.starts_with("failed to unpack the update: ")) << outcome;
        expect_untouched();
    }
}

TEST_F(SelfUpdate, ATruncatedArchiveIsRefusedEvenWhenSigned) {
    publish("file version 0.3.0\nfile big " + std::string(5000, 'b'));
    const auto bytes = read_file(archive());
    write_file(archive(), bytes.substr(0, bytes.size() / 2));
    // Announcing again fetches a signature for the shortened file. Without it the signature check
    // would fail first and the truncation would not be reached.
    announce();
    const auto outcome = update();
    EXPECT_NE(outcome.find("truncated or corrupt"), std::string::npos) << outcome;
    expect_untouched();
}

}  // namespace
