#include "desktop/infra/nats_manager/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vozira_kelvo::infra::nats_manager {

vozira_shared::Result<InstanceLock, InstanceLock::Failure> InstanceLock::acquire(const std::filesystem::path& file) {
    // Close-on-exec: a child (the NATS server) must not keep the lock after this program ends.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failure{false, file.string() + ": " + std::strerror(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Failure failure{errno == EWOULDBLOCK, file.string() + ": " + std::strerror(errno)};
        ::close(fd);
        return failure;
    }
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vozira_kelvo::infra::nats_manager
