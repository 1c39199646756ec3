// The release commands: which addresses they accept, where a download goes, and what they
// do against a real HTTPS release host (tests/peers/release_server) with signed artefacts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/infra/https/https_get.hpp"
#include "desktop/infra/https/web_url.hpp"
#include "desktop/services/general_services/release_service.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/run_on_runtime.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/release_server.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::general_services;
using domain::general_dm::RollbackDownloadProgress;
namespace fs = std::filesystem;

using vk_test::run;

// Turns both outcomes into one string, so that a single comparison checks a refusal and, when the
// address was accepted after all, the failure shows what it was read as.
std::string message_of(const Result<infra::https::WebUrl, ApiError>& result) {
    return result ? "accepted as " + result->text() : result.error().error_msg;
}

// The environment variable set for the case, as it was afterwards.
class ScopedVariable {
public:
    // An empty optional removes the variable for the case. The old value is copied before the
    // change, because setting the variable may invalidate the pointer getenv returned. Of the name
    // only the pointer is kept, so it has to outlive the object, as a literal does.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // Nested objects for the same variable undo their changes in reverse order, so each finds the
    // value it replaced.
    ~ScopedVariable() { set(old_); }

private:
    // An empty string sets the variable to empty, which is not the same as removing it; the
    // download folder cases below rely on the difference.
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    const char* name_;
    // Stays empty if the variable did not exist, so that the destructor removes it again.
    std::optional<std::string> old_;
};

TEST(WebUrl, ReadsAddressesAsBrowsersDo) {
    // Each pair is the text given and its normalised form. The default port 443 goes while 8443
    // stays, backslashes become slashes, and tabs and line breaks vanish. In "/a%2e/%2e%2E/b c"
    // the second segment means ".." and removes the first, which leaves "/b%20c". Short and
    // hexadecimal IPv4 forms are written out in full. A bare "?" or "#" at the end is kept, which
    // lets the later checks refuse it. Existing escapes such as %7e stay as they are, while braces
    // are escaped.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HTTPS://LOCALHOST:443/kelvo/zelk/releases.json", "https://localhost/kelvo/zelk/releases.json"},
        {"https://localhost:8443/kelvo/./x/../zelk/releases.json", "https://localhost:8443/kelvo/zelk/releases.json"},
        {"https:\\\\localhost\\kelvo\\zelk\\releases.json", "https://localhost/kelvo/zelk/releases.json"},
        {"https://user:pw@localhost/a%2e/%2e%2E/b c?q=a b#f g", "https://user:pw@localhost/b%20c?q=a%20b#f%20g"},
        {" \thttps://local\nhost/a\t", "https://localhost/a"},
        {"https://127.1/x", "https://127.0.0.1/x"},
        {"https://0x7f.0.0.1/", "https://127.0.0.1/"},
        {"https://localhost/kelvo/zelk/releases.json?", "https://localhost/kelvo/zelk/releases.json?"},
        {"https://localhost/kelvo/zelk/releases.json#", "https://localhost/kelvo/zelk/releases.json#"},
        {"https://[::1]:8080/a", "https://[::1]:8080/a"},
        {"https://localhost/a/..", "https://localhost/"},
        {"https://EXAMPLE.com/%7e%41{}", "https://example.com/%7e%41%7B%7D"},
    };
    for (const auto& [text, normalised] : cases) {
        auto url = infra::https::parse_web_url(text);
        ASSERT_TRUE(url) << text << ": " << url.error();
        EXPECT_EQ(url->text(), normalised) << text;
    }
    // Refused are a space in the host, a missing host, a port above 65535 and a text without a
    // scheme.
    for (const char* text : {"https://exa mple.com/", "https://:443/", "https://localhost:99999/", "not a url"})
        EXPECT_FALSE(infra::https::parse_web_url(text)) << text;
}

TEST(ReleaseManifestUrl, OnlyAChannelsListOnTheReleaseHostIsTrusted) {
    // The channel folder may be zelk or vj, with or without "-terminal". Scheme and host are
    // compared after normalising, so capitals pass, and a port does not make the host a different
    // one.
    for (const char* text : {"https://releases.test/kelvo/zelk/releases.json", "https://releases.test/kelvo/vj-terminal/releases.json",
                             "HTTPS://RELEASES.TEST/kelvo/vj/releases.json", "https://releases.test:8443/kelvo/zelk-terminal/releases.json"})
        EXPECT_TRUE(validate_release_manifest_url(text, "releases.test")) << text;
    // One departure each: a trailing slash, an unknown channel, plain http, another host, and a
    // query or fragment, refused even when it is empty.
    for (const char* text :
         {"https://releases.test/kelvo/zelk/releases.json/", "https://releases.test/kelvo/zelk-beta/releases.json",
          "http://releases.test/kelvo/zelk/releases.json", "https://other.test/kelvo/zelk/releases.json",
          "https://releases.test/kelvo/zelk/releases.json?x=1", "https://releases.test/kelvo/zelk/releases.json?",
          "https://releases.test/kelvo/zelk/releases.json#", "https://releases.test/kelvo/zelk/releases.json#top"}) {
        const auto refused = validate_release_manifest_url(text, "releases.test");
        EXPECT_EQ(message_of(refused), "untrusted release manifest URL: " + std::string(text));
    }
    // The error carries the one code and its own message, and neither key nor action.
    const auto invalid = validate_release_manifest_url("no url at all", "releases.test");
    // A text that cannot be read as an address gets "invalid" and the parser's reason, whereas a
    // readable one that breaks the rules gets "untrusted". In the JSON the action is written as
    // null while the key is left out altogether.
    ASSERT_FALSE(invalid);
    EXPECT_EQ(vozira_shared::json::write_text(invalid.error()),
              R"({"errorCode":"UPDATER_RELEASE_FETCH_FAILED","errorMsg":"invalid release manifest URL: )"
              R"(relative URL without a base","errorAction":null,"errorFields":[]})");
}

TEST(RollbackInstallerUrl, OnlyAnArtefactOfThatVersionOnTheReleaseHostIsTrusted) {
    struct Case {
        const char* url;
        const char* version;
        bool trusted;
    };
    // The file name must hold the version between two underscores, so App_1.4.2_x64 passes and
    // App-1.4.2-x64 does not. Spaces around the version are trimmed, and a version of spaces only
    // is refused. The ending may be .msi in either letter case or .tar.gz, but not .exe. Unlike
    // for the release list, the folder is free.
    const std::vector<Case> cases{
        {"https://releases.test/kelvo/zelk/App_1.4.2_x64_en-US.MSI", "1.4.2", true},
        {"https://releases.test/a/App_1.4.2_linux-x86_64.tar.gz", " 1.4.2 ", true},
        {"https://releases.test/a/App.app_1.4.2_.app.tar.gz", "1.4.2", true},
        {"https://releases.test/kelvo/zelk/App-1.4.2-x64.msi", "1.4.2", false},
        {"https://releases.test/kelvo/zelk/App_1.4.2_x64.msi", "   ", false},
        {"https://releases.test/kelvo/zelk/App_1.4.2_x64.exe", "1.4.2", false},
        {"https://releases.test/kelvo/zelk/App_1.4.2_x64.msi?x", "1.4.2", false},
        {"https://releases.test/kelvo/zelk/App_1.4.2_x64.msi#", "1.4.2", false},
        {"http://releases.test/kelvo/zelk/App_1.4.2_x64.msi", "1.4.2", false},
        {"https://other.test/kelvo/zelk/App_1.4.2_x64.msi", "1.4.2", false},
    };
    for (const auto& c : cases) {
        const auto checked = validate_release_installer_url(c.url, c.version, "releases.test");
        if (c.trusted) EXPECT_TRUE(checked) << c.url << ": " << message_of(checked);
        else EXPECT_EQ(message_of(checked), "untrusted rollback installer URL: " + std::string(c.url));
    }
    // The address is parsed before the version or host is looked at, so a missing host is reported
    // as invalid, not as untrusted.
    EXPECT_EQ(message_of(validate_release_installer_url("https://", "1", "releases.test")),
              "invalid rollback installer URL: empty host");
}

TEST(RollbackDownloadPath, TheArtefactsNameIsSanitisedIntoDownloads) {
    // Dots and spaces are trimmed from both ends and other unsuitable characters become
    // underscores, one for each character: in the fourth name the colon and the two-byte é give
    // the two underscores before ".msi". A name of dots only ends up empty, and the caller then
    // needs a name of its own.
    const std::vector<std::pair<std::string, std::string>> names{
        {"App_1.4.2_x64_en-US.MSI", "App_1.4.2_x64_en-US.MSI"},
        {"._7.1_.msi", "_7.1_.msi"},
        {"a%20b_7_.msi", "a_20b_7_.msi"},
        {" x/y\\z:é.msi. ", "x_y_z__.msi"},
        {"...", ""},
    };
    for (const auto& [text, sanitised] : names) EXPECT_EQ(sanitize_file_name(text), sanitised) << text;

    // With USERPROFILE removed the home folder comes from HOME.
    ScopedVariable profile("USERPROFILE", std::nullopt);
    ScopedVariable home("HOME", "/home/trader");
    // The address is used without a check, so the cases must pass one that parses.
    const auto path = [](const char* url, const char* version) {
        auto parsed = infra::https::parse_web_url(url);
        auto resolved = resolve_rollback_download_path(*parsed, version);
        return resolved ? resolved->string() : resolved.error().error_msg;
    };
    // The name comes from the address, still escaped, and is then sanitised: "%20" becomes "_20"
    // because only the percent sign is replaced.
    EXPECT_EQ(path("https://h/k/._7.1_.msi", "7.1"), "/home/trader/Downloads/_7.1_.msi");
    EXPECT_EQ(path("https://h/k/App%20x_1.0_.msi", "1.0"), "/home/trader/Downloads/App_20x_1.0_.msi");
    // A name that does not hold the version gets it as a prefix, so downloads of different
    // versions do not share a file.
    EXPECT_EQ(path("https://h/k/setup.msi", "2.0 beta"), "/home/trader/Downloads/2.0 beta-setup.msi");
    // An address that ends in a slash has no file name, so a fixed name after the version is used.
    EXPECT_EQ(path("https://h/k/", "2.0"), "/home/trader/Downloads/2.0-vozira-kelvo-rollback.msi");
    {
        // An empty USERPROFILE still counts as set and wins over HOME, which gives a path relative
        // to the working folder.
        ScopedVariable windows_profile("USERPROFILE", "");
        EXPECT_EQ(path("https://h/k/a_1_.msi", "1"), "Downloads/a_1_.msi");
    }
    // With neither variable there is an error instead of a guess at a folder.
    ScopedVariable no_home("HOME", std::nullopt);
    EXPECT_EQ(path("https://h/k/a_1_.msi", "1"), "failed to resolve user home folder for rollback download");
}

TEST(RollbackDownloadProgress, PercentIsFlooredCappedAndNullWithoutALength) {
    const auto written = [](std::uint64_t done, std::optional<std::uint64_t> length) {
        return vozira_shared::json::write_text(RollbackDownloadProgress::after(done, length, "/d/a"));
    };
    // The percentage is rounded down: 199 of 200 bytes is 99.5 and shows as 99, so 100 is not
    // reached early. More bytes than announced, 300 of 200, stay at 100. A length of 0 gives null,
    // as there is nothing to divide by, but is still reported as 0, unlike an unknown length.
    EXPECT_EQ(written(0, 200), R"({"downloadedBytes":0,"contentLength":200,"percentage":0,"targetPath":"/d/a"})");
    EXPECT_EQ(written(199, 200), R"({"downloadedBytes":199,"contentLength":200,"percentage":99,"targetPath":"/d/a"})");
    EXPECT_EQ(written(300, 200), R"({"downloadedBytes":300,"contentLength":200,"percentage":100,"targetPath":"/d/a"})");
    EXPECT_EQ(written(5, 0), R"({"downloadedBytes":5,"contentLength":0,"percentage":null,"targetPath":"/d/a"})");
    EXPECT_EQ(written(5, std::nullopt), R"({"downloadedBytes":5,"contentLength":null,"percentage":null,"targetPath":"/d/a"})");
}

TEST(HttpsBody, TextIsDecodedByItsCharsetAndMalformedBytesReplaced) {
    using infra::https::decode_body_text;
    // The byte E9 is é in ISO-8859-1 but an incomplete sequence in UTF-8. The charset parameter is
    // found in any letter case and with quotes; without one the text is read as UTF-8 and the bad
    // byte becomes U+FFFD.
    EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\u00e9");
    EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; Charset=\"latin1\""), "caf\u00e9");
    EXPECT_EQ(decode_body_text("caf\xE9", "application/json"), "caf\uFFFD");
    EXPECT_EQ(decode_body_text("\xE2\x82\xAC", "text/plain;charset=utf-8"), "\u20AC");
    // An unknown charset does not make the body fail.
    EXPECT_EQ(decode_body_text("ok", "text/plain; charset=no-such-charset"), "ok");
    EXPECT_EQ(infra::https::status_text(404), "404 Not Found");
    EXPECT_EQ(infra::https::status_text(302), "302 Found");
}

// A release host over a folder of its own, a home folder for the downloads, and the
// service pointed at that host with its signing key.
class ReleaseHost : public ::testing::Test {
protected:
    // The members are initialised in the order of their declaration: the server needs the root
    // folder, the endpoint needs the server's port, key and certificate file, and the service
    // needs the endpoint. HOME points at a temporary folder and USERPROFILE is removed, so that
    // downloads do not land in the user's own folder.
    ReleaseHost()
        : server_(root_.path()),
          endpoint_{"localhost", server_.port(), server_.public_key(), server_.ca_file()},
          service_(endpoint_),
          home_variable_("HOME", home_.path().string()),
          profile_variable_("USERPROFILE", std::nullopt) {}

    std::string url(const std::string& path) const { return server_.url(path); }
    fs::path downloads() const { return home_.path() / "Downloads"; }
    // What is in the Downloads folder, by name.
    std::vector<std::string> downloaded() const {
        // Sorted, because a directory listing comes in no fixed order. Before the first download
        // the folder may not exist, which counts as empty.
        std::vector<std::string> names;
        if (fs::exists(downloads()))
            for (const auto& entry : fs::directory_iterator(downloads())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    Result<std::string, ApiError> fetch(const std::string& address) { return run(service_.fetch_release_json(address)); }

    // Runs one download to its end and records its progress. The list is cleared first, so
    // afterwards it describes the latest download only.
    Result<std::string, ApiError> download(const std::string& address, const std::string& version) {
        progress_.clear();
        return run(service_.download_rollback_installer(
            address, version, [this](const RollbackDownloadProgress& p) { progress_.push_back(p); }));
    }

    // Gives a success a text that no expected error has, so an unexpected success shows up in the
    // comparison together with its value.
    static std::string failure(const Result<std::string, ApiError>& answer) {
        return answer ? "succeeded with " + *answer : answer.error().error_msg;
    }

    // Keep this order: each later member uses earlier ones, and at the end the service goes before
    // the server, and the server before its folder.
    vk_test::TempFolder root_;
    vk_test::TempFolder home_;
    vk_test::ReleaseServer server_;
    ReleaseEndpoint endpoint_;
    ReleaseService service_;
    ScopedVariable home_variable_;
    ScopedVariable profile_variable_;
    std::vector<RollbackDownloadProgress> progress_;
};

TEST_F(ReleaseHost, TheListComesBackAsTheHostSentItDecodedByItsCharset) {
    // A file under the root is what the host serves at that path, and a ".route" file beside it
    // changes how it is served, here its content type.
    root_.write("kelvo/zelk/releases.json", R"({"releases":[{"version":"1.0.0"}]})");
    // The list is passed on as text without being parsed, so even a body that is not JSON
    // succeeds.
    root_.write("kelvo/vj-terminal/releases.json", "not json at all");
    root_.write("kelvo/zelk-terminal/releases.json", "caf\xE9");
    root_.write("kelvo/zelk-terminal/releases.json.route", "type text/plain; charset=ISO-8859-1");
    const auto port = std::to_string(server_.port());
    // The upper-case host passes because it is normalised before it is compared with "localhost".
    EXPECT_EQ(failure(fetch("https://LOCALHOST:" + port + "/kelvo/zelk/releases.json")),
              R"(succeeded with {"releases":[{"version":"1.0.0"}]})");
    EXPECT_EQ(failure(fetch(url("/kelvo/vj-terminal/releases.json"))), "succeeded with not json at all");
    EXPECT_EQ(failure(fetch(url("/kelvo/zelk-terminal/releases.json"))), "succeeded with caf\u00e9");
}

TEST_F(ReleaseHost, AFailedListNamesTheNormalisedUrlTheStatusAndTheBody) {
    root_.write("kelvo/zelk/releases.json", "{}");
    // The target of the redirect need not exist, as no request for it is expected.
    root_.write("kelvo/zelk/releases.json.route", "redirect " + url("/kelvo/zelk/moved.json"));
    const auto port = std::to_string(server_.port());
    // Asked for in capitals but expected in lower case below, which shows that the message quotes
    // the normalised address. The body of the 404 answer follows the status.
    const auto missing = fetch("HTTPS://LOCALHOST:" + port + "/kelvo/vj/releases.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_code, "UPDATER_RELEASE_FETCH_FAILED");
    EXPECT_FALSE(missing.error().error_key);
    EXPECT_EQ(missing.error().error_msg, "release manifest https://localhost:" + port +
                                             "/kelvo/vj/releases.json returned HTTP 404 Not Found: ENOENT: no such file");
    // A redirect is an answer like any other: it is not followed.
    EXPECT_EQ(failure(fetch(url("/kelvo/zelk/releases.json"))),
              "release manifest " + url("/kelvo/zelk/releases.json") + " returned HTTP 302 Found: ");
}

TEST_F(ReleaseHost, AnUntrustedListAddressIsAnsweredWithoutARequest) {
    root_.write("kelvo/zelk/releases.json.route", "trickle 60");  // a request would hang for a minute
    // The last address reaches the same machine, but its host is written differently from
    // "localhost" and is therefore refused.
    for (const auto& address : {url("/kelvo/zelk/releases.json?"), url("/kelvo/zelk/releases.json#"),
                                "https://127.0.0.1:" + std::to_string(server_.port()) + "/kelvo/zelk/releases.json"})
        EXPECT_EQ(failure(fetch(address)), "untrusted release manifest URL: " + address);
}

TEST_F(ReleaseHost, AListTrickledPastFifteenSecondsFailsWhileReading) {
    // The body is slowed until it outlasts the limit of 15 s. That the message speaks of reading
    // shows the answer had already begun. This case really waits the fifteen seconds.
    root_.write("kelvo/zelk/releases.json", std::string(40, ' '));
    root_.write("kelvo/zelk/releases.json.route", "trickle 40");
    EXPECT_EQ(failure(fetch(url("/kelvo/zelk/releases.json"))),
              "failed to read release manifest " + url("/kelvo/zelk/releases.json") +
                  ": the request took longer than its limit of 15 s");
}

TEST_F(ReleaseHost, AnArtefactIsSavedWithItsProgressAfterItsSignatureMatched) {
    // 300 KiB, 307200 bytes, so that the body is large enough to bring more than one progress
    // report. No signature is written here: the server supplies one made with its own key.
    const std::string body(300 * 1024, 'a');
    root_.write("kelvo/zelk/App_1.4.2_x64_en-US.MSI", body);
    const auto saved = download(url("/kelvo/zelk/App_1.4.2_x64_en-US.MSI"), "1.4.2");
    const auto target = (downloads() / "App_1.4.2_x64_en-US.MSI").string();
    // A success answers the full path of the saved file.
    ASSERT_EQ(failure(saved), "succeeded with " + target);
    // Nothing else may remain in the folder, neither the signature nor a partial file.
    EXPECT_EQ(downloaded(), std::vector<std::string>{"App_1.4.2_x64_en-US.MSI"});
    std::ifstream file(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), body);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The file can be read and written by its owner only and is not executable.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_GE(progress_.size(), 2u);
    // The first report comes before any byte and already names the total and the target; the last
    // one equals the full size. In between the count must strictly grow, so no figure is reported
    // twice.
    EXPECT_EQ(progress_.front(), RollbackDownloadProgress::after(0, body.size(), target));
    EXPECT_EQ(progress_.back(), RollbackDownloadProgress::after(body.size(), body.size(), target));
    for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GT(progress_[i].downloaded_bytes, progress_[i - 1].downloaded_bytes);
}

TEST_F(ReleaseHost, AnArchiveWithoutADeclaredLengthHasNoPercentage) {
    root_.write("kelvo/zelk/App_2.0_linux.tar.gz", std::string(90000, 'z'));
    // A chunked answer carries no Content-Length, so the total stays unknown to the end.
    root_.write("kelvo/zelk/App_2.0_linux.tar.gz.route", "chunked");
    ASSERT_TRUE(download(url("/kelvo/zelk/App_2.0_linux.tar.gz"), "2.0"));
    EXPECT_EQ(downloaded(), std::vector<std::string>{"App_2.0_linux.tar.gz"});
    ASSERT_GE(progress_.size(), 2u);
    // Length and percentage are empty in every report, including the last, although the size is
    // known by then.
    for (const auto& p : progress_) {
        EXPECT_FALSE(p.content_length);
        EXPECT_FALSE(p.percentage);
    }
    EXPECT_EQ(progress_.back().downloaded_bytes, 90000u);
}

TEST_F(ReleaseHost, AnEmptyArtefactIsSavedWithoutAPercentage) {
    root_.write("kelvo/zelk/Empty_1.0_.msi", "");
    ASSERT_TRUE(download(url("/kelvo/zelk/Empty_1.0_.msi"), "1.0"));
    EXPECT_EQ(downloaded(), std::vector<std::string>{"Empty_1.0_.msi"});
    // The report at the start is the only one, since no bytes follow. Its length is a known 0, not
    // an absent one, and the percentage is empty because 0 of 0 has none.
    ASSERT_EQ(progress_.size(), 1u);
    EXPECT_EQ(progress_[0].content_length, std::optional<std::uint64_t>(0));
    EXPECT_FALSE(progress_[0].percentage);
}

// One failure for each stage: the status, the transfer, the reading of the signature and the
// fetching of it. The folder is looked at once at the end, so a file left by any of them would
// show.
TEST_F(ReleaseHost, AFailedDownloadLeavesNothingInDownloads) {
    const auto artefact = [&](const std::string& name) { root_.write("kelvo/zelk/" + name, std::string(50000, 'b')); };
    artefact("Dropped_1.0_.msi");
    root_.write("kelvo/zelk/Dropped_1.0_.msi.route", "drop");
    artefact("Forged_1.0_.msi");
    // A signature file in the tests' folder takes the place of the server's own. This one has the
    // usual four lines, but their contents are too short for a signature.
    root_.write("kelvo/zelk/Forged_1.0_.msi.minisig", "untrusted comment: x\nRWQ=\ntrusted comment: x\nAA==\n");
    artefact("Unsigned_1.0_.msi");
    root_.write("kelvo/zelk/Unsigned_1.0_.msi.minisig.route", "status 404");

    const auto missing = download(url("/kelvo/zelk/Missing_1.0_.msi"), "1.0");
    EXPECT_EQ(failure(missing), "rollback installer " + url("/kelvo/zelk/Missing_1.0_.msi") +
                                    " returned HTTP 404 Not Found: ENOENT: no such file");
    // An answer with an error status is refused before the first progress report.
    EXPECT_TRUE(progress_.empty());
    // Only the beginning is compared, as the rest depends on how the connection broke; rfind with
    // position 0 matches at the start alone.
    EXPECT_EQ(failure(download(url("/kelvo/zelk/Dropped_1.0_.msi"), "1.0")).rfind("failed to read rollback installer download: ", 0), 0u);
    EXPECT_EQ(failure(download(url("/kelvo/zelk/Forged_1.0_.msi"), "1.0")),
              "rollback installer signature check failed: the signature file is malformed");
    // Unlike the message for a missing installer, this one ends at the status and does not add the
    // body.
    EXPECT_EQ(failure(download(url("/kelvo/zelk/Unsigned_1.0_.msi"), "1.0")),
              "rollback installer signature check failed: signature " + url("/kelvo/zelk/Unsigned_1.0_.msi.minisig") +
                  " returned HTTP 404 Not Found");
    EXPECT_EQ(downloaded(), std::vector<std::string>{});
}

TEST_F(ReleaseHost, ASignatureByAnotherKeyOrOfAnotherFileIsRefused) {
    root_.write("kelvo/zelk/A_1.0_.msi", "first artefact");
    root_.write("kelvo/zelk/B_1.0_.msi", "second artefact");
    // B is served with A's signature.
    auto client = infra::https::HttpsClient::build(release_manifest_limits, server_.ca_file());
    ASSERT_TRUE(client);
    const auto signature_url = *infra::https::parse_web_url(url("/kelvo/zelk/A_1.0_.msi.minisig"));
    // The lambda is a temporary that lives to the end of this statement. The coroutine reads its
    // captures through it, so run has to finish the coroutine before it returns, as it does here
    // by giving back the string. At most 4096 bytes are read, which is plenty for a signature.
    auto signature = run([&]() -> boost::asio::awaitable<std::string> {
        auto response = co_await client->get(signature_url);
        auto body = co_await response->rest(4096);
        co_return *body;
    }());
    // The key is the right one but the signature covers other bytes, so the error speaks of the
    // file and not of the key.
    root_.write("kelvo/zelk/B_1.0_.msi.minisig", signature);
    EXPECT_EQ(failure(download(url("/kelvo/zelk/B_1.0_.msi"), "1.0")),
              "rollback installer signature check failed: the signature does not match the file");

    // The second server is there for its key only. The changed endpoint keeps the first server's
    // host and port, so the artefact and its signature still come from the first server and do not
    // fit the key expected by the second service.
    vk_test::ReleaseServer other(root_.path());
    ReleaseEndpoint other_key = endpoint_;
    other_key.update_public_key = other.public_key();
    ReleaseService stranger(other_key);
    const auto refused = run(stranger.download_rollback_installer(url("/kelvo/zelk/A_1.0_.msi"), "1.0", [](const auto&) {}));
    EXPECT_EQ(failure(refused), "rollback installer signature check failed: the signature was made with another key");
    // Checked after both refusals, so neither may have left a file.
    EXPECT_EQ(downloaded(), std::vector<std::string>{});
}

TEST_F(ReleaseHost, APlantedLinkIsReplacedAndItsTargetLeftAlone) {
    root_.write("kelvo/zelk/App_3.0_.msi", "the real artefact");
    // Stands for a file of the user's that a link in Downloads points at.
    const auto victim = home_.write("victim.txt", "precious");
    fs::create_directories(downloads());
    // The link sits at the very path the download will use. Writing through it would overwrite the
    // file it points at, so the new file has to take the link's place.
    fs::create_symlink(victim, downloads() / "App_3.0_.msi");
    ASSERT_TRUE(download(url("/kelvo/zelk/App_3.0_.msi"), "3.0"));
    EXPECT_FALSE(fs::is_symlink(downloads() / "App_3.0_.msi"));
    // Both files are read back: the download holds the artefact, and the file the link pointed at
    // holds its old text.
    std::ifstream saved(downloads() / "App_3.0_.msi"), kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "the real artefact");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
}

// Debian's minisign signs; the program's check accepts it (the other way round is the
// release server's own test).
TEST_F(ReleaseHost, ASignatureMadeByMinisignIsAccepted) {
    // Without the tool the case is skipped and not failed, since it is not part of the program.
    if (!fs::exists("/usr/bin/minisign")) GTEST_SKIP() << "Debian's minisign is not installed";
    const auto keys = home_.path() / "keys";
    fs::create_directories(keys);
    // Makes a new key pair; -W leaves out the password, as nobody is there to type one.
    const auto made = vk_test::run_child("/usr/bin/minisign", {"-G", "-W", "-p", (keys / "k.pub").string(), "-s",
                                                               (keys / "k.key").string()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const auto artefact = root_.write("kelvo/zelk/App_4.0_.msi", "signed by minisign");
    // Signs the artefact with a trusted comment and writes the .minisig file next to it, under the
    // served root. The host thus delivers this signature and not one of its own.
    const auto signed_ = vk_test::run_child("/usr/bin/minisign", {"-S", "-s", (keys / "k.key").string(), "-t",
                                                                  "release 4.0", "-m", artefact.string()});
    ASSERT_EQ(signed_.exit_status, 0) << signed_.err;
    std::ifstream key_file(keys / "k.pub");
    ReleaseEndpoint minisign_key = endpoint_;
    // The whole public key file is handed over, its comment line included, so the service must
    // accept the key in that form.
    minisign_key.update_public_key.assign(std::istreambuf_iterator<char>(key_file), {});
    // Only the key differs from the fixture's endpoint; host, port and certificate file are the
    // same, so the download still comes from the test server.
    ReleaseService service(minisign_key);
    EXPECT_TRUE(run(service.download_rollback_installer(url("/kelvo/zelk/App_4.0_.msi"), "4.0", [](const auto&) {})));
}

}  // namespace
