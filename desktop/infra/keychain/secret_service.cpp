#include "desktop/infra/keychain/secret_service.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace vozira_kelvo::infra::keychain {

namespace {

// One schema for every item of the program: the service and the account are attributes,
// so two services never share an item even for one account.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.vozira.kelvo.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A dismissed unlock prompt ends as a cancelled call or a collection left locked.
KeychainFailure failure_of(const GError& error) {
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(&error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return {std::string(user_canceled_detail), true};
    return {error.message ? error.message : "unknown Secret Service error", false};
}

// The attribute values must be NUL-terminated.
struct Address {
    std::string service;
    std::string account;
};

std::string label_of(const Address& at) { return "Vozira Kelvo: " + at.service + " (" + at.account + ")"; }

}  // namespace

Result<std::monostate, KeychainFailure> store_secret(std::string_view service, std::string_view account,
                                                     std::string_view secret) {
    const Address at{std::string(service), std::string(account)};
    // The value carries its length, so the secret is kept byte for byte.
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label_of(at).c_str(),
                                      value.get(), nullptr, &raw, "service", at.service.c_str(), "account",
                                      at.account.c_str(), nullptr);
    if (ErrorPtr error{raw}) return failure_of(*error);
    return std::monostate{};
}

Result<std::optional<std::string>, KeychainFailure> lookup_secret(std::string_view service, std::string_view account) {
    const Address at{std::string(service), std::string(account)};
    GError* raw = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw, "service",
                                                      at.service.c_str(), "account", at.account.c_str(), nullptr));
    if (ErrorPtr error{raw}) return failure_of(*error);
    if (!value) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
}

Result<std::monostate, KeychainFailure> clear_secret(std::string_view service, std::string_view account) {
    const Address at{std::string(service), std::string(account)};
    GError* raw = nullptr;
    // FALSE without an error: nothing matched, which is done as well.
    secret_password_clear_sync(credential_schema(), nullptr, &raw, "service", at.service.c_str(), "account",
                               at.account.c_str(), nullptr);
    if (ErrorPtr error{raw}) return failure_of(*error);
    return std::monostate{};
}

}  // namespace vozira_kelvo::infra::keychain
