/*
 * Hashes bytes with OpenSSL's SHA-256 and spells the result in hexadecimal; a certificate is first
 * encoded as DER, so its thumbprint equals the hash of its DER file.
 */
#include "workers/ostrel/adapters/zelk/certs/digest.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace ostrel::adapters::zelk::certs {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA3 becomes "a3".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

std::string certificate_sha256(X509* certificate) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer, which is freed below. A failed encoding
    // yields an empty string.
    int length = i2d_X509(certificate, &der);
    if (length <= 0) return {};
    std::string text = sha256_hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return text;
}

}  // namespace ostrel::adapters::zelk::certs
