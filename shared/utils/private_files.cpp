#include "shared/utils/private_files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vozira_shared::utils {

namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& path, std::string_view what) { return path.string() + ": " + std::string(what); }

std::string errno_failure(const fs::path& path) { return failure(path, std::strerror(errno)); }

constexpr std::size_t temporary_digits = 16;
constexpr std::string_view temporary_suffix = ".tmp";

// A name no other file has, in the same folder as `file` (a rename never crosses folders).
fs::path temporary_beside(const fs::path& file) {
    std::array<unsigned char, temporary_digits / 2> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size()))
        bytes.fill(0);  // O_EXCL still refuses a name that exists
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix += digits[b >> 4];
        suffix += digits[b & 0xF];
    }
    return file.parent_path() / ("." + file.filename().string() + "." + suffix + std::string(temporary_suffix));
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A regular file (not a link) last changed before `cutoff`.
bool is_file_older_than(const fs::directory_entry& entry, fs::file_time_type cutoff) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec) || ec) return false;
    const auto changed = entry.last_write_time(ec);
    return !ec && changed < cutoff;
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

bool is_temporary_name(std::string_view name) {
    // "." + at least one byte of the file name + "." + the digits + ".tmp"
    if (name.size() < 3 + temporary_digits + temporary_suffix.size() || name.front() != '.' ||
        !name.ends_with(temporary_suffix))
        return false;
    const auto digits = name.substr(name.size() - temporary_suffix.size() - temporary_digits, temporary_digits);
    return name[name.size() - temporary_suffix.size() - temporary_digits - 1] == '.' &&
           std::all_of(digits.begin(), digits.end(), is_lower_hex);
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& folder, std::chrono::seconds older_than, int depth) {
    std::vector<fs::path> removed;
    const auto cutoff = fs::file_time_type::clock::now() - older_than;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= depth) it.disable_recursion_pending();
        if (!is_temporary_name(it->path().filename().string()) || !is_file_older_than(*it, cutoff)) continue;
        std::error_code unlinked;
        if (fs::remove(it->path(), unlinked) && !unlinked) removed.push_back(it->path());
    }
    return removed;
}

}  // namespace vozira_shared::utils
