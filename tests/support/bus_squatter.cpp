/*
 * Plays a server that greets each client with a NATS INFO line, records what it sends and refuses
 * it after a CONNECT. One thread accepts connections and starts a handler thread for each, and the
 * handlers append to one shared text under a mutex. The destructor sets the stop flag, joins the
 * accepting thread, then the handlers, and closes the listening socket last. The greeting can be
 * made up here or fetched from whatever listens on a given port.
 */
#include "tests/support/bus_squatter.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace vk_test {

namespace {

// How long a client may stay silent before the squatter hangs up.
constexpr int silence_ms = 300;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Allows the port to be bound again while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const auto address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    return fd;
}

void time_out_reads(int fd) {
    // 300 ms become 300,000 microseconds. That field must stay below one million, so silence_ms
    // has to stay below 1000.
    timeval wait{0, silence_ms * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

}  // namespace

// Reads byte by byte to stop right after the first line end, which stays in the result. A peer
// that closes or falls silent ends the loop too, and a text that does not begin with INFO then
// throws.
std::string greeting_of(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    time_out_reads(fd);
    const auto address = loopback(port);
    std::string text;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        char c = 0;
        while (!text.ends_with("\r\n") && ::recv(fd, &c, 1, 0) == 1) text += c;
    }
    ::close(fd);
    if (!text.starts_with("INFO ")) throw std::runtime_error("no greeting on port " + std::to_string(port));
    return text;
}

// The name is put into the JSON as it is, so it must not contain quotes or backslashes.
std::string plain_greeting(const std::string& server_name) {
    return "INFO {\"server_id\":\"NSQUAT\",\"server_name\":\"" + server_name +
           "\",\"version\":\"2.9.10\",\"proto\":1,\"headers\":true,\"max_payload\":1048576,"
           "\"auth_required\":true,\"nonce\":\"c3F1YXR0ZXItbm9uY2U\"}\r\n";
}

struct BusSquatter::Tls {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    ~Tls() { SSL_CTX_free(context); }

    explicit Tls(const vozira_shared::nats::ServerCertificate& own) {
        // The memory BIOs read straight from the strings in own without copying them, so they are
        // freed before this constructor ends.
        BIO* certificate = BIO_new_mem_buf(own.certificate.data(), static_cast<int>(own.certificate.size()));
        BIO* key = BIO_new_mem_buf(own.private_key.data(), static_cast<int>(own.private_key.size()));
        X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        // On success the context takes its own references to the certificate and key, so both can
        // be released below in either case.
        const bool usable = context && x509 && pkey && SSL_CTX_use_certificate(context, x509) == 1 &&
                            SSL_CTX_use_PrivateKey(context, pkey) == 1;
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(certificate);
        BIO_free(key);
        if (!usable) throw std::runtime_error("the squatter's certificate is unusable");
    }
};

BusSquatter::BusSquatter(std::uint16_t port, std::string greeting,
                         std::optional<vozira_shared::nats::ServerCertificate> tls)
    : listener_(listen_on(port)), greeting_(std::move(greeting)) {
    if (tls) tls_ = std::make_unique<Tls>(*tls);
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve uses the listener, greeting and TLS context from its first round
    // on.
    thread_ = std::thread([this] { serve(); });
}

// The accepting thread is joined first because it alone adds to handlers_; after that the loop
// runs over a list that no longer changes. A silent client holds its handler for up to the read
// timeout.
BusSquatter::~BusSquatter() {
    stop_ = true;
    thread_.join();
    for (auto& t : handlers_) t.join();
    ::close(listener_);
}

// Returns a copy made under the lock, since handlers may still be appending.
std::string BusSquatter::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

void BusSquatter::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // Waits at most 20 ms at a time, so that stop_ is noticed even when no client comes.
        if (::poll(&p, 1, 20) != 1) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        // The greeting goes out in plain text even with TLS, since a NATS client expects INFO
        // before the handshake, which handle then performs.
        handlers_.emplace_back([this, client] {
            time_out_reads(client);
            (void)!::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
            handle(client);
            ::close(client);
        });
    }
}

// Keeps what the client sends until it hangs up or stays silent; a CONNECT is refused.
void BusSquatter::handle(int client) {
    // Stays null for a plain connection, and the calls below choose between SSL and the bare
    // socket by it.
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_->context);
        SSL_set_fd(ssl, client);
        // A failed handshake, for instance when the client rejects the certificate, ends the
        // connection before anything is kept. SSL_free leaves the socket open, and the calling
        // thread closes it.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return;
        }
    }
    const std::string refusal = "-ERR 'Authorization Violation'\r\n";
    char buffer[4096];
    for (;;) {
        const long n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : ::recv(client, buffer, sizeof buffer, 0);
        // Zero means that the client hung up; a negative value is an error or the read timeout.
        if (n <= 0) break;
        keep(buffer, n);
        // Searches all the text kept so far and not just this piece, so a CONNECT split over two
        // reads is found. The text is shared by all clients, so after one CONNECT later clients
        // are refused at their first data.
        if (received().find("CONNECT") != std::string::npos) {
            if (ssl) SSL_write(ssl, refusal.data(), static_cast<int>(refusal.size()));
            else (void)!::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
            break;
        }
    }
    // SSL_free accepts null, so plain connections need no branch here.
    SSL_free(ssl);
}

void BusSquatter::keep(const char* data, long length) {
    std::lock_guard lock(mutex_);
    received_.append(data, static_cast<std::size_t>(length));
}

}  // namespace vk_test
