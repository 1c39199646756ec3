#include "shared/utils/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/utils/unique_fd.hpp"

namespace vozira_shared::utils {

Result<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes.
    const UniqueFd owned(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!owned.valid()) return FileReadFailure{std::strerror(errno)};
    const int fd = owned.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) return FileReadFailure{std::strerror(errno)};
    if (S_ISDIR(info.st_mode)) return FileReadFailure{std::strerror(EISDIR)};
    if (!S_ISREG(info.st_mode)) return FileReadFailure{"not a regular file"};
    const FileReadFailure too_large{"larger than " + std::to_string(limit) + " bytes"};
    if (static_cast<std::size_t>(info.st_size) > limit) return too_large;

    // The file may grow while it is read: one byte past the limit is enough to know.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == text.size()) {
            if (text.size() > limit) return too_large;
            text.resize(std::min(text.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileReadFailure{std::strerror(errno)};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

}  // namespace vozira_shared::utils
