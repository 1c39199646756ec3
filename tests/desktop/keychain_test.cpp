// The credential stores against the real Secret Service: the run under
// tests/support/with_keyring.sh has a session bus and an unlocked throw-away keyring; the
// run "without a Secret Service" has a bus address that leads nowhere.

#include <gtest/gtest.h>

#include <string>

#include "desktop/infra/keychain/login_credentials_store.hpp"
#include "desktop/infra/keychain/secret_service.hpp"
#include "desktop/state/broker_state/broker_credentials_store.hpp"

namespace {

namespace login_credentials_store = vozira_kelvo::infra::keychain::login_credentials_store;
using vozira_kelvo::infra::keychain::clear_secret;
using vozira_kelvo::infra::keychain::lookup_secret;
using vozira_kelvo::infra::keychain::store_secret;
using vozira_kelvo::state::BrokerConnectionRecord;
using vozira_kelvo::state::BrokerCredentialsStore;

const std::string broker_service(BrokerCredentialsStore::service);

// Tells two outcomes apart: a missing item is a successful lookup holding nullopt, while a failed
// lookup marks the test as failed and then also reads as nullopt. The error is touched only when
// the check fails, as the streamed part is not evaluated otherwise.
std::optional<std::string> item(std::string_view service, std::string_view account) {
    auto found = lookup_secret(service, account);
    EXPECT_TRUE(found) << found.error().detail;
    return found ? *found : std::nullopt;
}

TEST(Keychain, SecretsRoundTripByteForByteAndAnUpdateReplacesTheItem) {
    // Blanks at both ends, a two-byte UTF-8 letter, a NUL and a line break. The NUL is appended as
    // a single character, because a string built from one literal would end there.
    const std::string exact = std::string("  p\xC3\xA4ss \t") + '\0' + "word\n ";
    ASSERT_TRUE(store_secret("vk.test", "exact", exact));
    EXPECT_EQ(item("vk.test", "exact"), exact);
    // Same service and account, so this has to replace the item; the lookup must give the new
    // value.
    ASSERT_TRUE(store_secret("vk.test", "exact", "second"));
    EXPECT_EQ(item("vk.test", "exact"), "second");
    ASSERT_TRUE(clear_secret("vk.test", "exact"));
    EXPECT_EQ(item("vk.test", "exact"), std::nullopt);
    EXPECT_TRUE(clear_secret("vk.test", "exact")) << "a missing item is done";
}

TEST(Keychain, BrokerPasswordsLiveUnderTheTrimmedAccountAndOutliveTheStore) {
    {
        // The inner scope destroys this store before the next one is made, so the password read
        // further down cannot come from the first object's memory.
        BrokerCredentialsStore store;
        // U+3000 is a wide blank outside ASCII, and it is trimmed like the tab. The broker
        // password loses its outer blanks too, unlike a login password.
        ASSERT_TRUE(store.save_password(" alice ", "\u3000cqg-main\t", "  hunter2  "));
    }
    // The account is the trimmed user name and the connection id joined by two colons.
    EXPECT_EQ(item(broker_service, "alice::cqg-main"), "hunter2");

    BrokerCredentialsStore after_restart;
    auto loaded = after_restart.load_password("alice", "cqg-main");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, "hunter2");
    // A password that was never saved is a success without a value, not an error; the outer star
    // would be invalid on an error.
    EXPECT_EQ(*after_restart.load_password("alice", "cqg-never-saved"), std::nullopt);

    BrokerConnectionRecord record;
    // The connection id alone is enough to find the item to delete.
    record.connection_id = "cqg-main";
    ASSERT_TRUE(after_restart.delete_password("alice", record));
    EXPECT_EQ(item(broker_service, "alice::cqg-main"), std::nullopt);
    EXPECT_TRUE(after_restart.delete_password("alice", record)) << "a missing item is done";
}

TEST(Keychain, TheLoginPasswordIsKeptUnderTheNameAsPassedAndReturnedExactly) {
    const std::string password = " with blanks\t ";
    // The trailing blank belongs to the name: nothing is trimmed at this level, so "bob " and
    // "bob" are two accounts.
    ASSERT_TRUE(login_credentials_store::save("bob ", password));
    EXPECT_EQ(item(login_credentials_store::service, "bob "), password);
    EXPECT_EQ(item(login_credentials_store::service, "bob"), std::nullopt);
    auto loaded = login_credentials_store::load("bob ");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, password);

    ASSERT_TRUE(login_credentials_store::remove("bob "));
    EXPECT_EQ(*login_credentials_store::load("bob "), std::nullopt);
    EXPECT_TRUE(login_credentials_store::remove("bob ")) << "a missing item is done";
}

TEST(Keychain, TheTwoServicesNeverShareAnItem) {
    // Both items use the same account name, so the service is all that keeps them apart.
    ASSERT_TRUE(store_secret(broker_service, "carol", "broker"));
    ASSERT_TRUE(login_credentials_store::save("carol", "sign-in"));
    EXPECT_EQ(item(broker_service, "carol"), "broker");
    EXPECT_EQ(*login_credentials_store::load("carol"), "sign-in");
    // Removing one must leave the other in place, which the next lookup shows.
    ASSERT_TRUE(login_credentials_store::remove("carol"));
    EXPECT_EQ(item(broker_service, "carol"), "broker");
    ASSERT_TRUE(clear_secret(broker_service, "carol"));
}

// Run alone, with no Secret Service reachable: every call fails with the store's own code
// and nothing is kept anywhere, not even for this run.
TEST(KeychainNoSecretService, EveryCallFailsWithItsStoresCodeAndNothingIsKept) {
    BrokerCredentialsStore store;
    auto saved = store.save_password("alice", "cqg-main", "pw");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().error_code, "VJ0015");
    EXPECT_TRUE(saved.error().error_msg.starts_with("Broker credential store failed: failed to save broker password: "))
        << saved.error().error_msg;
    // Asks by the joined account name whether the failed save left the password behind in memory.
    EXPECT_FALSE(store.session_password("alice::cqg-main"));
    auto loaded = store.load_password("alice", "cqg-main");
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().error_msg.starts_with("Broker credential store failed: failed to load broker password: "));

    struct Case {
        // Save and remove share this result type and fit one table; load carries a value of
        // another type and is checked after the loop.
        vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> outcome;
        const char* code;
        const char* prefix;
    };
    // The calls run while the table is being filled, so the loop just inspects finished outcomes.
    const Case cases[] = {
        {login_credentials_store::save("alice", "pw"), "AU0113", "failed to save login password: "},
        {login_credentials_store::remove("alice"), "AU0115", "failed to delete login password: "},
    };
    for (const auto& c : cases) {
        // Must come first, as error() may be read only from a failed outcome.
        ASSERT_FALSE(c.outcome) << c.code;
        EXPECT_EQ(c.outcome.error().error_code, c.code);
        EXPECT_TRUE(c.outcome.error().error_msg.starts_with(c.prefix)) << c.outcome.error().error_msg;
        EXPECT_EQ(c.outcome.error().error_key, std::nullopt);
    }
    // Load has to report the failure as an error; an empty success would look like a password that
    // was never saved.
    auto login = login_credentials_store::load("alice");
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().error_code, "AU0114");
    EXPECT_TRUE(login.error().error_msg.starts_with("failed to load login password: "));
}

}  // namespace
