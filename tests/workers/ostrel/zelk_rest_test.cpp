// The Zelk adapter's REST side against the real simulator: the pinned HTTPS client and its
// failures, the login, and what each request sends and answers.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <sstream>

#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/zelk_sim.hpp"
#include "workers/ostrel/adapters/zelk/certs/digest.hpp"
#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/login.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

namespace {

namespace zelk = ostrel::adapters::zelk;
namespace certs = zelk::certs;
namespace login = zelk::restful_events::login;
using vk_test::run_task;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginMeta;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginRequest;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// Binary mode keeps the bytes of a DER certificate as they are, so its digest can be compared. A
// file that cannot be opened gives an empty string, which then fails the comparison in the test
// instead of throwing.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A simulator and a certificate cache of the test's own.
class ZelkRest : public ::testing::Test {
protected:
    // The code under test finds its cache folder through the environment, while pin_paths passes
    // the same folder by hand, so both look at the same files. The refresh flag is cleared here
    // too, because a test that sets it returns early on a failed ASSERT, before its own unsetenv.
    explicit ZelkRest(std::vector<std::string> options = {}) : sim(std::move(options)) {
        ::setenv(std::string(certs::cache_dir_variable).c_str(), cache.path().c_str(), 1);
        ::unsetenv(std::string(certs::refresh_variable).c_str());
    }
    // The body runs before the members are destroyed, so the variable is gone before the folder it
    // names.
    ~ZelkRest() override { ::unsetenv(std::string(certs::cache_dir_variable).c_str()); }

    // The address is a literal IP on purpose: a host name is not pinned, and the pinning tests
    // would have nothing to look at.
    NetworkEndpoint endpoint() const { return NetworkEndpoint{"127.0.0.1", sim.port()}; }
    // This only works out the paths; a test that plants a file has to create the directory first.
    certs::CertificateCachePaths pin_paths() const { return certs::certificate_cache_paths(endpoint(), cache.path()); }
    AuthLoginRequest demo_login() const { return AuthLoginRequest{sim.username(), sim.password(), AuthLoginMeta{}}; }

    vk_test::TempFolder cache;
    vk_test::ZelkSim sim;
};

TEST_F(ZelkRest, FirstUsePinsThenLaterCallsUseThePin) {
    auto first = run_task(login::rest_login(demo_login(), endpoint()));
    ASSERT_TRUE(first) << first.error().display_text();
    EXPECT_FALSE(first->token.empty());
    ASSERT_TRUE(first->user_details);
    // The expected accounts come from the simulator's own announcement, so its demo data can
    // change without touching this test.
    EXPECT_EQ(first->user_details->trader_accs, sim.announcement()["demo_user"]["trader_accounts"].get<std::vector<std::string>>());

    auto paths = pin_paths();
    std::string der = file_text(paths.certificate);
    std::string thumbprint = file_text(paths.thumbprint);
    // This ties the two files to each other, and the comparison with the announcement below ties
    // them to the server. The size is 64 hex digits and the newline, 65 bytes.
    EXPECT_EQ(thumbprint, certs::sha256_hex(der) + "\n");
    EXPECT_EQ(thumbprint.size(), 65u);
    EXPECT_EQ(certs::sha256_hex(der), sim.announcement()["tls_sha256"].get<std::string>());

    // The login pinned (one fetch), then the mapping prefetch checked the pin (a second).
    EXPECT_EQ(sim.certificate_fetches(), 2);
    EXPECT_TRUE(zelk::state::get_enum_mappings());
}

TEST_F(ZelkRest, ARotatedCertificateFailsWithAMismatchAndLeavesThePin) {
    // The client itself is dropped; the call is made for the pair of files it leaves in the cache.
    ASSERT_TRUE(run_task(certs::http_client_for_endpoint(endpoint())));
    auto paths = pin_paths();
    std::string der = file_text(paths.certificate), thumbprint = file_text(paths.thumbprint);

    // With "both", the download path and the handshake change together, so the server agrees with
    // itself and only the stored pin can tell the difference.
    sim.control("POST", "/certificate/rotate", {{"serve", "both"}});
    auto client = run_task(certs::http_client_for_endpoint(endpoint()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().error_code, "ZELK1205");
    // Only the start is compared, since the digest of the new certificate is not known here. It is
    // checked further down by looking for the "presented" field's value in the same message.
    EXPECT_TRUE(client.error().error_msg.starts_with("ZELK server certificate pin mismatch. Expected pinned SHA-256 " +
                                                     certs::sha256_hex(der) + ", got "))
        << client.error().error_msg;
    // The page words it by its key; the digests and the file to remove come as fields.
    using Field = vozira_shared::error::ApiErrorField;
    EXPECT_EQ(client.error().error_key, "ZELK1205");
    const auto& fields = client.error().error_fields;
    // The size is asserted because the lines after it index the list.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (Field{"expected", certs::sha256_hex(der)}));
    EXPECT_EQ(fields[1].key, "presented");
    EXPECT_NE(client.error().error_msg.find(", got " + fields[1].value + "."), std::string::npos);
    EXPECT_EQ(fields[2], (Field{"path", paths.certificate.string()}));
    // Both files must survive the failure byte for byte. Had the call stored the new certificate,
    // the next one would accept it and the mismatch would be reported only once.
    EXPECT_EQ(file_text(paths.certificate), der);
    EXPECT_EQ(file_text(paths.thumbprint), thumbprint);

    // A certificate served at the download path that is not the one in the handshake.
    sim.control("POST", "/certificate/rotate", {{"serve", "endpoint"}});
    EXPECT_EQ(run_task(certs::http_client_for_endpoint(endpoint())).error().error_code, "ZELK1205");
}

TEST_F(ZelkRest, TheWebSocketConnectorTrustsThePinOfAnIpEndpointOnly) {
    // No HTTP client was made before this, so the thumbprint found below shows that the WebSocket
    // path pins on first use by itself.
    auto pinned = run_task(certs::ws_connector_for_endpoint(endpoint()));
    ASSERT_TRUE(pinned) << pinned.error().display_text();
    EXPECT_TRUE(*pinned);
    EXPECT_TRUE(std::filesystem::exists(pin_paths().thumbprint));
    auto by_name = run_task(certs::ws_connector_for_endpoint(NetworkEndpoint{"localhost", sim.port()}));
    ASSERT_TRUE(by_name);
    // There are two levels here: the call for a host name succeeds, but the connector in its
    // result is empty. Callers have to test both.
    EXPECT_FALSE(*by_name);

    sim.control("POST", "/certificate/rotate", {{"serve", "both"}});
    EXPECT_EQ(run_task(certs::ws_connector_for_endpoint(endpoint())).error().error_code, "ZELK1205");
}

TEST_F(ZelkRest, HalfAPairIsPinnedAnewAndADisagreeingPairFails) {
    auto paths = pin_paths();
    std::filesystem::create_directories(paths.directory);
    // Only the certificate is written, and its text is no certificate. The temporary stream closes
    // at the end of the statement, so the text is on disk before the client looks. Without a
    // thumbprint beside it the file does not count as a pin, and both are written anew.
    std::ofstream(paths.certificate) << "left over";
    ASSERT_TRUE(run_task(certs::http_client_for_endpoint(endpoint())));
    std::string der = file_text(paths.certificate);
    EXPECT_EQ(certs::sha256_hex(der), sim.announcement()["tls_sha256"].get<std::string>());

    // Sixty-four hex digits and a newline have the form of a real thumbprint, so the call fails
    // because the pair disagrees and not because the file is malformed.
    std::ofstream(paths.thumbprint) << std::string(64, 'a') << "\n";
    auto client = run_task(certs::http_client_for_endpoint(endpoint()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().error_code, "ZELK1205");
    // Neither half is repaired from the other: the planted thumbprint and the real certificate
    // both stay.
    EXPECT_EQ(file_text(paths.thumbprint), std::string(64, 'a') + "\n");
    EXPECT_EQ(file_text(paths.certificate), der);
}

TEST_F(ZelkRest, ConcurrentFirstUsesWriteOnePair) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto both = run_task([&]() -> boost::asio::awaitable<bool> {
        // The && operator runs both calls concurrently and resumes when both are done, so each may
        // find the cache still empty. The lambda's closure lives until the end of the whole
        // statement, which covers the run of its coroutine.
        auto [a, b] = co_await (certs::http_client_for_endpoint(endpoint()) && certs::http_client_for_endpoint(endpoint()));
        co_return a && b;
    }());
    EXPECT_TRUE(both);
    EXPECT_EQ(file_text(pin_paths().thumbprint), sim.announcement()["tls_sha256"].get<std::string>() + "\n");
    std::size_t files = 0;
    // Each regular file adds one and folders add nothing. The certificate and the thumbprint make
    // 2; a forgotten temporary file would make 3.
    for (const auto& entry : std::filesystem::directory_iterator(cache.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // no temporary file left behind
}

TEST_F(ZelkRest, TheRefreshFlagRepinsTheServersNewCertificate) {
    ASSERT_TRUE(run_task(certs::http_client_for_endpoint(endpoint())));
    // The flag set next has spaces around it and capital letters, so the test also covers that its
    // value is read without regard to either.
    sim.control("POST", "/certificate/rotate", {{"serve", "both"}});
    ::setenv(std::string(certs::refresh_variable).c_str(), " YES ", 1);
    auto login = run_task(login::rest_login(demo_login(), endpoint()));
    ASSERT_TRUE(login) << login.error().display_text();
    ::unsetenv(std::string(certs::refresh_variable).c_str());
    // The announced digest belongs to the first certificate, so the current one is asked from the
    // running simulator after the rotation.
    auto pinned = sim.control("GET", "/health")["tls_sha256"].get<std::string>();
    EXPECT_EQ(file_text(pin_paths().thumbprint), pinned + "\n");
    // With the flag cleared the new pin has to hold as an ordinary one; a stale file would give
    // the mismatch error here.
    EXPECT_TRUE(run_task(certs::http_client_for_endpoint(endpoint())));
}

TEST_F(ZelkRest, HttpFailuresCarryTheirStatusOrCause) {
    // Scripts one answer for the login path and returns the error of the login that meets it. With
    // "times" at 1 the script is used up by that login, so the next case starts from its own.
    auto login_error = [&](const nlohmann::json& respond) {
        sim.control("POST", "/script/rest", {{"method", "POST"}, {"path", "/user/login"}, {"times", 1}, {"respond", respond}});
        return run_task(login::authenticate(demo_login(), endpoint())).error();
    };
    auto denied = login_error({{"status", 401}, {"body", "denied"}, {"content_type", "text/plain"}});
    EXPECT_EQ(denied.error_code, "HT0002");
    EXPECT_EQ(denied.error_msg, "Request failed with status 401 Unauthorized: denied");
    EXPECT_EQ(denied.error_action, "RETRY");
    // A refused status carries no key, whereas the undecodable body below does.
    EXPECT_FALSE(denied.error_key);
    // With an empty body the message ends after the reason phrase; the colon seen in the "denied"
    // case is left out.
    EXPECT_EQ(login_error({{"status", 500}, {"body", ""}}).error_msg, "Request failed with status 500 Internal Server Error");

    // Status 200 alone is not success: an empty body fails in the JSON decoder, before any login
    // data is looked at.
    auto empty = login_error({{"status", 200}, {"body", ""}});
    EXPECT_EQ(empty.error_code, "HT0003");
    EXPECT_EQ(empty.error_msg, "HTTP response parse error: error decoding response body: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(empty.error_key, "HT0003");

    // A host that already has a scheme serves as the base URL, and the port of 0 is not appended,
    // as the expected URL shows. Nothing is expected to listen on port 1, so the connection is
    // refused at once.
    auto refused = run_task(login::authenticate(demo_login(), NetworkEndpoint{"http://127.0.0.1:1", 0})).error();
    EXPECT_EQ(refused.error_code, "HT0001");
    EXPECT_EQ(refused.error_msg,
              "ZELK request failed: error sending request for url (http://127.0.0.1:1/user/login): error trying to "
              "connect: Connection refused");
    EXPECT_EQ(refused.error_action, "RETRY");
}

TEST_F(ZelkRest, PlainHttpGoesOnlyToLoopbackHosts) {
    // The address lies in a block reserved for documentation. The message names the host without
    // its port, and the refusal comes from the rule on plain HTTP, not from a failed connection.
    auto remote = run_task(login::authenticate(demo_login(), NetworkEndpoint{"http://192.0.2.10:9000", 0})).error();
    EXPECT_EQ(remote.error_code, "HT0001");
    EXPECT_EQ(remote.error_msg, "ZELK request failed: plain http not allowed for non-loopback endpoint 192.0.2.10");
    // A host name is not pinned, and the client without trust anchor completes no handshake.
    auto by_name = run_task(login::authenticate(demo_login(), NetworkEndpoint{"localhost", sim.port()})).error();
    EXPECT_EQ(by_name.error_code, "HT0001");
    EXPECT_NE(by_name.error_msg.find("TLS handshake failed"), std::string::npos) << by_name.error_msg;
    // Neither call may have downloaded a certificate: the first never gets that far and the second
    // has no pin to make.
    EXPECT_EQ(sim.certificate_fetches(), 0);
}

TEST_F(ZelkRest, ASlowServerEndsACallAtItsTimeOutOrItsCancellation) {
    // Pinning first means that the slow answer below meets the login call and not the certificate
    // download.
    ASSERT_TRUE(run_task(certs::http_client_for_endpoint(endpoint())));
    // A "times" of 0 puts no limit on the script, so it delays both calls of this test by 20 s.
    sim.control("POST", "/script/rest", {{"method", "POST"}, {"path", "/user/login"}, {"times", 0}, {"delay_ms", 20000}});
    auto started = std::chrono::steady_clock::now();
    auto pinned = run_task(certs::http_client_for_endpoint(endpoint()));
    // The second limit, 300 ms, is the one reached. Waiting for the first, 10 s, would already
    // break the 8 s bound at the end.
    auto client = std::move(pinned).value().with_timeouts({std::chrono::seconds(10), std::chrono::milliseconds(300)});
    certs::HttpRequest login_post{certs::HttpRequest::Method::post, zelk::build_zelk_url(endpoint(), "/user/login"),
                                  std::nullopt, "{}"};
    auto timed_out = run_task(client.call(std::move(login_post)));
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().error_code, "HT0001");
    EXPECT_TRUE(timed_out.error().error_msg.ends_with("operation timed out")) << timed_out.error().error_msg;

    using namespace boost::asio::experimental::awaitable_operators;
    auto cancelled = run_task([&]() -> boost::asio::awaitable<bool> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(200));
        // The || operator gives the index of the branch that finished first, here 1 for the timer,
        // and cancels the other. It also waits for the cancelled branch to end, so a login that
        // ignored cancellation would hold this line for the full 20 s.
        auto outcome = co_await (login::authenticate(demo_login(), endpoint()) || timer.async_wait(boost::asio::use_awaitable));
        co_return outcome.index() == 1;
    }());
    EXPECT_TRUE(cancelled);
    // About 300 ms and 200 ms are needed, so 8 s leaves room for a slow machine yet stays well
    // below one 20 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST_F(ZelkRest, AnUnreachableServerIsNamedForThePage) {
    const NetworkEndpoint closed{"127.0.0.1", 1};
    auto client = run_task(certs::http_client_for_endpoint(closed));
    ASSERT_FALSE(client);
    const auto& error = client.error();
    const std::string url = zelk::build_zelk_url(closed, certs::certificate_path);
    EXPECT_EQ(error.error_code, "ZELK1201");
    EXPECT_EQ(error.error_key, "ZELK1201");
    // No action is offered here, unlike the "RETRY" of a refused login request.
    EXPECT_FALSE(error.error_action);
    ASSERT_EQ(error.error_fields.size(), 2u);
    EXPECT_EQ(error.error_fields[0], (vozira_shared::error::ApiErrorField{"server", "https://127.0.0.1:1"}));
    EXPECT_EQ(error.error_fields[1].key, "detail");
    // The message is built from the same detail text as the field, so the page and the log cannot
    // tell different causes.
    EXPECT_EQ(error.error_msg, "failed to download ZELK bootstrap certificate from " + url + ": " + error.error_fields[1].value);
}

// A server whose certificate names only host names.
class ZelkRestHostNameCertificate : public ZelkRest {
protected:
    // The options reach the simulator through the base class, because its mode has to be known
    // before it starts.
    ZelkRestHostNameCertificate() : ZelkRest({"--mode", "hostname"}) {}
};

TEST_F(ZelkRestHostNameCertificate, FailsTheIdentityCheckAndWritesNothing) {
    auto client = run_task(certs::http_client_for_endpoint(endpoint()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().error_code, "ZELK1206");
    EXPECT_EQ(client.error().error_msg, "ZELK certificate SAN does not include configured IP 127.0.0.1");
    // The identity check has to come before the first write. A pair left behind here would be
    // taken for an established pin by the next call.
    EXPECT_FALSE(std::filesystem::exists(pin_paths().certificate));
    EXPECT_FALSE(std::filesystem::exists(pin_paths().thumbprint));
}

}  // namespace
