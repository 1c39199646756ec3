/*
 * Makes a self-signed certificate for the bus server with a new P-256 key and returns both as PEM
 * text. The fields are filled in first, then the certificate is signed with its own key, and last
 * both are written to memory buffers and copied out. The handles free the OpenSSL objects on every
 * way out, and a failed step is reported through crypto_failure with its name.
 */
#include "shared/nats/nats_client/server_certificate.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>

#include "shared/utils/c_handle.hpp"

namespace vozira_shared::nats {

namespace {

using vozira_shared::utils::CHandle;
using Key = CHandle<EVP_PKEY, EVP_PKEY_free>;
using Certificate = CHandle<X509, X509_free>;
using Extension = CHandle<X509_EXTENSION, X509_EXTENSION_free>;
using Memory = CHandle<BIO, BIO_free>;
using Number = CHandle<BIGNUM, BN_free>;

// A run lasts as long as the desktop stays open; the certificate outlives any run.
constexpr long valid_days = 3650;

std::string crypto_failure(std::string_view step) {
    char text[256] = "";
    // Reports the oldest queued OpenSSL error, then empties the queue so that leftovers are not
    // blamed on a later call.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return "cannot make the bus server's certificate (" + std::string(step) + "): " + text;
}

// A random positive 64-bit serial number: two certificates of one issuer never share one.
bool set_random_serial(X509* certificate) {
    Number serial(BN_new());
    return serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
           BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

bool name_the_host(X509* certificate) {
    const std::string host(server_certificate_host);
    // This points into the certificate, which keeps ownership: adding an entry changes the subject
    // directly, and the name must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate);
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1,
                                   -1, 0) != 1)
        return false;
    // Issuer and subject are the same because the certificate signs itself. The name is copied, so
    // the CN must already be in it.
    if (X509_set_issuer_name(certificate, name) != 1) return false;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // TLS clients match an IP address against the certificate's IP entries, so the host is listed
    // here as well as in the CN.
    const std::string alternative = "IP:" + host;
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternative.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

std::optional<std::string> text_of(BIO* memory) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    if (length <= 0 || !data) return std::nullopt;
    // Copied, because the bytes belong to the BIO and go away with it.
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

Result<ServerCertificate, std::string> new_server_certificate() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) return crypto_failure("key");
    Certificate certificate(X509_new());
    // Validity starts 3600 seconds in the past, so a clock up to an hour behind still accepts the
    // certificate, and ends 3650 days from now.
    if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        !set_random_serial(certificate.get()) || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
        !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), valid_days, 0, nullptr) ||
        X509_set_pubkey(certificate.get(), key.get()) != 1 || !name_the_host(certificate.get()))
        return crypto_failure("fields");
    // Signing comes after all the fields, since changing one later would break the signature.
    // X509_sign returns the signature's size, so success is any positive value, not just 1.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) return crypto_failure("signature");

    Memory certificate_text(BIO_new(BIO_s_mem())), key_text(BIO_new(BIO_s_mem()));
    // No cipher is given, so the private key's PEM is unencrypted and whoever receives it must
    // keep it secret.
    if (!certificate_text || !key_text || PEM_write_bio_X509(certificate_text.get(), certificate.get()) != 1 ||
        PEM_write_bio_PrivateKey(key_text.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return crypto_failure("PEM");
    auto certificate_pem = text_of(certificate_text.get());
    auto key_pem = text_of(key_text.get());
    if (!certificate_pem || !key_pem) return crypto_failure("PEM");
    return ServerCertificate{std::move(*certificate_pem), std::move(*key_pem)};
}

}  // namespace vozira_shared::nats
