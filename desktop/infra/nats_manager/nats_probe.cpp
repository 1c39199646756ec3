/*
 * Probes the local NATS server over loopback TCP and decides when a freshly started one is ready.
 * Each probe opens its own short-lived connection through connect_loopback, so no socket state is
 * shared between calls. The readiness wait first polls the child, then tries the client port, and
 * only then fetches /varz from the monitor port and looks for the expected server name. Failed
 * probes just lead to another attempt, while a child that has ended or cannot be polled ends the
 * wait at once.
 */
#include "desktop/infra/nats_manager/nats_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "desktop/infra/nats_manager/nats_config.hpp"
#include "desktop/infra/nats_manager/nats_log.hpp"
#include "shared/utils/unique_fd.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::infra::nats_manager {

namespace {

using Socket = vozira_shared::utils::UniqueFd;

// Connects to 127.0.0.1:`port` within the probe time-out; -1 on failure.
int connect_loopback(std::uint16_t port) {
    // Non-blocking from the start, so that the poll below and not the kernel's own connect
    // time-out bounds the wait.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // poll also wakes when the connection is refused, so a ready descriptor proves nothing
        // until SO_ERROR reads 0.
        rc = ::poll(&p, 1, static_cast<int>(probe_timeout.count())) == 1 &&
                     ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                 ? 0
                 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // Blocking from here on, bounded by the time-outs; failing to set them is no failure.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // 150 ms becomes 150,000 in the microseconds field, which must stay below 1,000,000:
    // probe_timeout has to remain under one second.
    timeval limit{0, static_cast<suseconds_t>(std::chrono::microseconds(probe_timeout).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

// send may take only part of the bytes, so the loop drops what was sent and goes on with the rest.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
// program.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Relies on the peer closing the connection to mark the end. The receive time-out bounds each
// recv, not the whole reply; when it strikes, the part already read is dropped.
std::optional<std::string> read_to_end(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return reply;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
}

bool is_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = vozira_shared::utils::decode_utf8(text, at);
        if (!c) return false;
        at += c->length;
    }
    return true;
}

ApiError startup_failed(std::string detail) {
    return ApiError::from_code("NT0002").with_key("NT0002.startupFailed").with_var("detail", std::move(detail));
}

}  // namespace

// The temporary Socket owns the descriptor, so the connection lasts only for this check.
bool is_port_accepting(std::uint16_t port) { return Socket(connect_loopback(port)).valid(); }

// The port's errors fill "{detail}" too: their message is shown as it is wherever no
// page translates the key (the fatal start-up line, the log).
ApiError nats_port_unavailable_error(std::uint16_t client_port) {
    const auto port = std::to_string(client_port);
    return ApiError::from_code("NT0002")
        .with_key("NT0002.portUnavailable")
        .with_var("port", port)
        .with_var("detail", "port " + port + " is in use by another program");
}

std::optional<std::string> fetch_varz(std::uint16_t port) {
    Socket socket(connect_loopback(port));
    // HTTP/1.0 without keep-alive makes the server close after its reply, which read_to_end needs
    // in order to finish.
    if (socket.get() < 0 || !send_all(socket.get(), "GET /varz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) return std::nullopt;
    auto reply = read_to_end(socket.get());
    if (!reply || !is_utf8(*reply)) return std::nullopt;
    return reply;
}

// Both quotes belong to the search text, so the name "a1" does not match a server called "a12".
// White space goes from inside values too, so a server name that contains any could not match.
bool varz_names_server(std::string_view reply, std::string_view server_name) {
    std::string compact;
    for (std::size_t at = 0; at < reply.size();) {
        const auto c = vozira_shared::utils::decode_utf8(reply, at);
        // A byte that does not decode is kept and stepped over alone, so the loop still advances.
        const std::size_t length = c ? c->length : 1;
        if (!c || !vozira_shared::utils::is_white_space(c->code_point)) compact.append(reply.substr(at, length));
        at += length;
    }
    return compact.find("\"server_name\":\"" + std::string(server_name) + "\"") != std::string::npos;
}

// The port is captured by value because the closure outlives the argument. The initialisers follow
// the order of the fields in NatsWaits.
NatsWaits NatsWaits::real(NatsPorts ports) {
    return NatsWaits{[port = ports.client] { return is_port_accepting(port); }, ports.monitor,
                     [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
                     [] { return std::chrono::steady_clock::now(); }, ports.client};
}

Result<std::monostate, ApiError> wait_for_nats_ready_with(NatsStartupChild& child, std::string_view server_name,
                                                          const NatsWaits& waits) {
    // 50 attempts with a pause of 100 ms each give the server at least 5 seconds, plus the time
    // the probes take.
    for (int attempt = 1; attempt <= readiness_attempts; ++attempt) {
        auto status = child.try_wait_status_text();
        if (!status) {
            child.kill_and_wait();
            return startup_failed(status.error());
        }
        // The child has already ended here, so unlike the other failures this one needs no kill.
        if (*status) return startup_failed("nats-server exited early with " + **status);
        // An accepting port may belong to another program; only the name in /varz ties it to this
        // child.
        if (waits.client_port_accepting()) {
            const auto reply = fetch_varz(waits.monitor_port);
            if (reply && varz_names_server(*reply, server_name)) {
                nats_log.info("[NATS] Embedded nats-server is accepting connections.");
                return std::monostate{};
            }
        }
        waits.pause(wait_pause);
    }
    // Releasing a ServerProcess does not stop it, so without this kill the unready server would
    // run on after the error.
    child.kill_and_wait();
    const auto port = std::to_string(waits.client_port);
    return ApiError::from_code("NT0003")
        .with_key("NT0003.startupTimeout")
        .with_var("port", port)
        .with_var("detail", "nats-server did not become ready on port " + port);
}

}  // namespace vozira_kelvo::infra::nats_manager
