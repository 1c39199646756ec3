#include "shared/process/exit_watcher.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include "shared/utils/unique_fd.hpp"

namespace vozira_shared::process {

namespace asio = boost::asio;

ExitWatcher::ExitWatcher() : keep_running_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}

ExitWatcher::~ExitWatcher() {
    context_.stop();
    thread_.join();
}

Result<std::monostate, int> ExitWatcher::watch(pid_t pid, std::function<void()> on_end) {
    // A process descriptor stays bound to this one process, whatever later reuses its id,
    // and turns readable once the process has ended.
    // Called directly: this C library's header declares the wrapper without C linkage.
    utils::UniqueFd descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!descriptor.valid()) return errno;
    // Registered and awaited on the watcher's own thread, so that an end that comes at once
    // cannot be reported to the reactor before anyone waits for it.
    asio::post(context_, [this, descriptor = std::move(descriptor), on_end = std::move(on_end)]() mutable {
        auto process = std::make_shared<asio::posix::stream_descriptor>(context_, descriptor.release());
        process->async_wait(asio::posix::stream_descriptor::wait_read,
                            [process, on_end = std::move(on_end)](const boost::system::error_code& error) {
                                if (!error) on_end();
                            });
    });
    return std::monostate{};
}

}  // namespace vozira_shared::process
