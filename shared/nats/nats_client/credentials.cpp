/*
 * Decides, each time the client library asks for a signature, whether to answer the server's
 * nonce. ConnectCredentials::of derives the public key and splits the URL once; install then
 * registers that key and sign_nonce with the library's options. When a server name is set,
 * sign_nonce first opens a separate short-lived connection, reads the greeting there and compares
 * the name, and only then signs. A refusal comes back to the library as a status, with a text
 * where one is set.
 */
#include "shared/nats/nats_client/credentials.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_shared::nats {

namespace {

// The longest the greeting check waits to connect and then for the whole INFO line.
constexpr std::chrono::milliseconds greeting_wait{1000};
// A server's greeting is well under a kilobyte; anything longer is no server of ours.
constexpr std::size_t greeting_limit = 16 * 1024;

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// "nats://host:port", with an optional "user@" before the host.
std::optional<HostPort> host_port_of(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    const auto colon = url.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::uint16_t port = 0;
    const auto digits = url.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Digits must fill the rest of the URL: "4222/" stops early at the slash, "65536" overflows
    // the 16-bit port, and an empty port has no digits, so each is refused, as is port 0.
    if (ec != std::errc{} || end != digits.data() + digits.size() || port == 0) return std::nullopt;
    return HostPort{std::string(url.substr(0, colon)), port};
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never negative, because poll takes a negative timeout as "wait forever"; 0 makes it return
    // at once.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A non-blocking socket connected to host:port before the deadline; -1 otherwise.
int connect_before(const std::string& host, std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // The addresses are tried in order against the same deadline, so time spent on one is gone for
    // the next.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect usually reports EINPROGRESS and finishes later. POLLOUT only says
        // that it has finished; SO_ERROR tells whether it succeeded.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            rc = ::poll(&p, 1, remaining_ms(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                         error == 0
                     ? 0
                     : -1;
        }
        // The descriptor stays open and now belongs to the caller, which must close it.
        if (rc == 0) return fd;
        ::close(fd);
    }
    return -1;
}

// The first line the server sends, without its line end; nothing past the deadline or the limit.
std::optional<std::string> read_first_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    char buffer[1024];
    for (;;) {
        // The search runs over all the text so far before each read, so a line end split between
        // two reads is still found. Bytes after it are dropped.
        if (const auto end = text.find("\r\n"); end != std::string::npos) return text.substr(0, end);
        // Tested before reading: 16384 bytes without a line end still allow one more read of up to
        // 1024, so the text never grows past 17408 bytes.
        if (text.size() > greeting_limit) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Readiness can prove false on a non-blocking socket; polling again is right then, and the
        // deadline still ends the loop.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means that the peer closed the connection before its line was complete.
        if (n <= 0) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A text the client library frees after the handler returns.
char* library_text(std::string_view text) {
    // Allocated with malloc to match the library's free, and terminated here because a string_view
    // need not be. Null when memory runs out.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

}  // namespace

bool server_greeting_names(const std::string& host, std::uint16_t port, std::string_view server_name) {
    // One deadline covers both steps: a connection that takes 700 ms leaves about 300 ms for the
    // greeting line.
    const auto deadline = std::chrono::steady_clock::now() + greeting_wait;
    const utils::UniqueFd socket(connect_before(host, port, deadline));
    if (!socket.valid()) return false;
    const auto line = read_first_line(socket.get(), deadline);
    constexpr std::string_view info = "INFO ";
    if (!line || !line->starts_with(info)) return false;
    const auto greeting = json::parse(std::string_view(*line).substr(info.size()));
    // Each lookup passes a null on to the next, so broken JSON, a value that is no object, a
    // missing name and a name that is no string all end as false.
    const auto* object = greeting ? greeting->get_if<json::JsonObject>() : nullptr;
    const auto* name = object ? object->find("server_name") : nullptr;
    const auto* text = name ? name->get_if<std::string>() : nullptr;
    return text && *text == server_name;
}

ConnectCredentials::ConnectCredentials(std::string seed, std::string public_key, std::optional<std::string> server_name,
                                       std::string host, std::uint16_t port)
    : seed_(std::move(seed)),
      public_key_(std::move(public_key)),
      server_name_(std::move(server_name)),
      host_(std::move(host)),
      port_(port) {}

Result<std::unique_ptr<ConnectCredentials>, std::string> ConnectCredentials::of(const ClientOptions& options,
                                                                                std::string_view url) {
    // This is a success holding a null pointer, not a failure, so callers must test the pointer as
    // well as the result.
    if (!options.nkey_seed) return std::unique_ptr<ConnectCredentials>();
    // Deriving the key here also checks the seed, so a bad one is reported before any connection
    // is tried.
    auto public_key = user_public_key(*options.nkey_seed);
    if (!public_key) return std::string("the bus key is not a user seed");
    auto address = host_port_of(url);
    if (!address) return "no host and port in " + std::string(url);
    return std::unique_ptr<ConnectCredentials>(new ConnectCredentials(
        *options.nkey_seed, std::move(*public_key), options.server_name, std::move(address->host), address->port));
}

natsStatus ConnectCredentials::install(natsOptions* opts) {
    // Servers a greeting advertises are never tried: the client talks to its one server only.
    natsStatus s = natsOptions_SetIgnoreDiscoveredServers(opts, true);
    // The library keeps the raw `this` and passes it back as `closure`. Moving the unique_ptr that
    // owns the object is harmless, since the object's address stays the same.
    if (s == NATS_OK) s = natsOptions_SetNKey(opts, public_key_.c_str(), &ConnectCredentials::sign_nonce, this);
    return s;
}

natsStatus ConnectCredentials::sign_nonce(char** error_text, unsigned char** signature, int* signature_length,
                                          const char* nonce, void* closure) {
    const auto& self = *static_cast<const ConnectCredentials*>(closure);
    if (!nonce) {
        *error_text = library_text("the server sent no nonce to sign");
        return NATS_NOT_PERMITTED;
    }
    // Must come before signing, so that a server with the wrong name gets no signature. Without a
    // configured name the check is skipped.
    if (self.server_name_ && !server_greeting_names(self.host_, self.port_, *self.server_name_)) {
        *error_text = library_text("the server on the port is not this run's bus server");
        return NATS_NOT_PERMITTED;
    }
    auto signed_nonce = sign_with_seed(self.seed_, nonce);
    if (!signed_nonce) return NATS_ERR;
    *signature = static_cast<unsigned char*>(std::malloc(signed_nonce->size()));
    if (!*signature) return NATS_NO_MEMORY;
    // The signature is raw bytes and may contain zeros, so its length travels with it instead of a
    // terminator.
    std::memcpy(*signature, signed_nonce->data(), signed_nonce->size());
    *signature_length = static_cast<int>(signed_nonce->size());
    return NATS_OK;
}

}  // namespace vozira_shared::nats
