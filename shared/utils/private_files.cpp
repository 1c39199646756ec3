#include "shared/utils/private_files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vozira_shared::utils {

namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& path, std::string_view what) { return path.string() + ": " + std::string(what); }

std::string errno_failure(const fs::path& path) { return failure(path, std::strerror(errno)); }

// A name no other file has, in the same folder as `file` (a rename never crosses folders).
fs::path temporary_beside(const fs::path& file) {
    std::array<unsigned char, 8> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size()))
        bytes.fill(0);  // O_EXCL still refuses a name that exists
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix += digits[b >> 4];
        suffix += digits[b & 0xF];
    }
    return file.parent_path() / ("." + file.filename().string() + "." + suffix + ".tmp");
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced is no failure of the save.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<std::monostate, std::string> create_missing_private_folders(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // The umask may have taken bits away, even the owner's.
            if (::chmod(partial.c_str(), 0700) != 0) return errno_failure(partial);
        } else if (errno != EEXIST) {
            return errno_failure(partial);
        }
    }
    return std::monostate{};
}

Result<std::monostate, std::string> ensure_private_folder(const fs::path& folder) {
    if (auto created = create_missing_private_folders(folder); !created) return created;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno_failure(folder);
    if (!S_ISDIR(info.st_mode)) return failure(folder, "not a folder");
    if (info.st_uid != ::geteuid()) return failure(folder, "owned by another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return failure(folder, "writable by other users");
    return std::monostate{};
}

Result<std::monostate, std::string> write_file_atomically(const fs::path& file, std::string_view text, mode_t mode) {
    const fs::path temporary = temporary_beside(file);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno_failure(temporary);
    // The umask may have taken bits away; the file gets exactly the mode asked for.
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    std::string problem = ok ? std::string() : errno_failure(file);
    if (::close(fd) != 0 && ok) {
        ok = false;
        problem = errno_failure(file);
    }
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
        problem = errno_failure(file);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return problem;
    }
    sync_folder(file.parent_path());
    return std::monostate{};
}

}  // namespace vozira_shared::utils
