// The broker password store's rules against a keychain in memory: addressing and trimming,
// the run's password map in front of the keychain, refused prompts absorbed, failures
// passed on.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/state/broker_state/broker_credentials_store.hpp"
#include "tests/desktop/fake_credential_backend.hpp"

namespace {

using vk_test::FakeCredentialBackend;
using vozira_kelvo::infra::keychain::broker_credential_store_error;
using vozira_kelvo::infra::keychain::is_user_canceled_secure_store_error;
using vozira_kelvo::state::BrokerConnectionRecord;
using vozira_kelvo::state::BrokerCredentialsStore;
using vozira_shared::error::ApiError;

// Spelled as a std::string so that {service, account} can address the fake keychain's items
// directly.
const std::string service(BrokerCredentialsStore::service);

// Differs from refused() in the wording that matters: "User canceled the operation" marks a prompt
// the user turned down, which the store absorbs, while refused() stands for a real failure.
ApiError canceled() { return broker_credential_store_error("failed to save broker password", "User canceled the operation."); }
ApiError refused() { return broker_credential_store_error("failed to load broker password", "keyring is on fire"); }

BrokerConnectionRecord record_of(std::string connection_id) {
    BrokerConnectionRecord record;
    record.connection_id = std::move(connection_id);
    return record;
}

// GoogleTest builds a new fixture for each test, so call counts, queued failures and the run's
// passwords start empty. The keychain is declared before the store because members are initialised
// in that order and the store is built from it.
class BrokerCredentialsStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeCredentialBackend> keychain = std::make_shared<FakeCredentialBackend>();
    BrokerCredentialsStore store{keychain};
};

TEST_F(BrokerCredentialsStoreTest, BlankPasswordIsRefusedWithoutAKeychainCall) {
    // The last blank holds an ideographic space and a no-break space, so a trim that knew ASCII
    // blanks alone would let it through as a password.
    for (std::string blank : {"", "   ", "\t\n", "\u3000\u00a0 "}) {
        auto saved = store.save_password("alice", "cqg-main", blank);
        ASSERT_FALSE(saved) << '"' << blank << '"';
        EXPECT_EQ(saved.error().error_code, "VJ0014");
        EXPECT_EQ(saved.error().error_msg, "Broker password is required");
        EXPECT_EQ(saved.error().error_key, std::nullopt);
        EXPECT_EQ(saved.error().error_action, std::nullopt);
    }
    EXPECT_EQ(keychain->calls.set, 0);
    EXPECT_FALSE(store.session_password("alice::cqg-main"));
}

TEST_F(BrokerCredentialsStoreTest, NamesAndPasswordAreTrimmedAndOneAccountServesBothSpellings) {
    // The account is the trimmed username, "::" and the trimmed connection id. The password loses
    // its outer blanks but keeps the inner one: "  s3cret pass  " becomes "s3cret pass".
    ASSERT_TRUE(store.save_password(" alice\u3000", "\tcqg-main ", "  s3cret pass  "));
    EXPECT_EQ(keychain->items.at({service, "alice::cqg-main"}), "s3cret pass");
    EXPECT_EQ(store.session_password("alice::cqg-main"), "s3cret pass");

    auto loaded = store.load_password("alice", "cqg-main");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, "s3cret pass");
    EXPECT_EQ(keychain->calls.get, 0) << "saved during the run: the keychain is not asked";
}

TEST_F(BrokerCredentialsStoreTest, AKeychainPasswordIsReadOnceThenWinsOverTheKeychain) {
    keychain->items[{service, "alice::cqg-main"}] = "from keychain";
    for (int i = 0; i < 3; ++i) {
        auto loaded = store.load_password("alice", "cqg-main");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, "from keychain");
    }
    // The first load fetched the password and put it in the run's map; the other two were answered
    // from there.
    EXPECT_EQ(keychain->calls.get, 1);
    keychain->items.clear();  // changed from outside: this run keeps its own
    EXPECT_EQ(*store.load_password("alice", "cqg-main"), "from keychain");
}

// A missing item is a successful result holding nullopt, not an error. The absence is not
// remembered, so the call count rises with each load.
TEST_F(BrokerCredentialsStoreTest, AMissingPasswordIsNothingAndIsAskedForAgain) {
    for (int i = 1; i <= 2; ++i) {
        auto loaded = store.load_password("alice", "cqg-none");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, std::nullopt);
        EXPECT_EQ(keychain->calls.get, i);
    }
    EXPECT_FALSE(store.session_password("alice::cqg-none"));
}

TEST_F(BrokerCredentialsStoreTest, ARefusedPromptKeepsTheSavedPasswordForThisRunOnly) {
    keychain->set_failures.push_back(canceled());
    ASSERT_TRUE(store.save_password("alice", "cqg-main", "pw"));
    EXPECT_TRUE(keychain->items.empty());
    EXPECT_EQ(*store.load_password("alice", "cqg-main"), "pw");
    EXPECT_EQ(keychain->calls.get, 0);

    // A second store on the same keychain starts with an empty password map, which plays the part
    // of a restarted program.
    BrokerCredentialsStore after_restart{keychain};
    EXPECT_EQ(*after_restart.load_password("alice", "cqg-main"), std::nullopt);
}

TEST_F(BrokerCredentialsStoreTest, ARefusedPromptOnLoadGivesWhatThisRunHolds) {
    // The item exists, so nullopt below can come only from the refused prompt with nothing held
    // for this run.
    keychain->items[{service, "alice::cqg-main"}] = "never read";
    keychain->get_failures.push_back(canceled());
    auto loaded = store.load_password("alice", "cqg-main");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, std::nullopt);
}

TEST_F(BrokerCredentialsStoreTest, OtherFailuresArePassedOnAndLeaveTheRunsPasswordsAsTheyWere) {
    ASSERT_TRUE(store.save_password("alice", "cqg-main", "old"));
    keychain->set_failures.push_back(refused());
    auto saved = store.save_password("alice", "cqg-main", "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), refused());
    // The run's map may change only once the keychain has accepted the password or the prompt was
    // refused; otherwise "new" would be in use without having been saved.
    EXPECT_EQ(store.session_password("alice::cqg-main"), "old");

    keychain->get_failures.push_back(refused());
    // Another connection is needed here: "cqg-main" is already in the run's map and would be
    // answered without reaching the queued failure.
    auto loaded = store.load_password("alice", "cqg-other");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), refused());
}

TEST_F(BrokerCredentialsStoreTest, DeleteForgetsTheRunsPasswordWhateverTheKeychainAnswers) {
    struct Case {
        const char* name;
        std::optional<ApiError> failure;
        bool succeeds;
    };
    for (const auto& c : {Case{"missing item", std::nullopt, true}, Case{"refused prompt", canceled(), true},
                          Case{"other failure", refused(), false}}) {
        ASSERT_TRUE(store.save_password("alice", " cqg-main ", "pw")) << c.name;
        // With no failure queued, the emptied keychain makes the first case a delete of a missing
        // item, which counts as success.
        keychain->items.clear();
        if (c.failure) keychain->delete_failures.push_back(*c.failure);
        auto deleted = store.delete_password(" alice ", record_of("cqg-main "));
        EXPECT_EQ(bool(deleted), c.succeeds) << c.name;
        EXPECT_FALSE(store.session_password("alice::cqg-main")) << c.name;
    }
    // One call per case: even a missing item is asked of the keychain.
    EXPECT_EQ(keychain->calls.remove, 3);
}

TEST(UserCanceledSecureStoreError, IsAVj0015WhoseMessageSaysSoInAnyAsciiCase) {
    using vozira_shared::error::ErrorCode;
    struct Case {
        ApiError error;
        bool canceled;
    };
    // Code and message must both fit: the capitals still match, refused() fails on its text, and
    // the last case has the right words under VJ0014.
    const Case cases[] = {
        {canceled(), true},
        {broker_credential_store_error("failed to delete broker password", "USER CANCELED THE OPERATION"), true},
        {refused(), false},
        {ApiError::from_code(ErrorCode::unchecked("VJ0014")).with_msg("user canceled the operation"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_user_canceled_secure_store_error(c.error), c.canceled) << c.error;
}

}  // namespace
