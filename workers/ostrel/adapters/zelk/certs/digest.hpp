#pragma once
// SHA-256 thumbprints of certificates, as 64 lower-case hexadecimal digits.

#include <string>
#include <string_view>

typedef struct x509_st X509;

namespace ostrel::adapters::zelk::certs {

std::string sha256_hex(std::string_view bytes);

// The thumbprint of the certificate's DER encoding.
std::string certificate_sha256(X509* certificate);

}  // namespace ostrel::adapters::zelk::certs
