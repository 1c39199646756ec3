/*
 * Writes a download to a uniquely named file in the target's own folder and renames it over the
 * target once it is complete. The order is create, stream_into or write, then replace; a PartFile
 * destroyed before a successful replace deletes its file. The path doubles as the ownership mark:
 * empty means there is nothing to delete.
 */
#include "desktop/infra/downloads/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shared/utils/random_hex.hpp"

namespace vozira_kelvo::infra::downloads {

namespace fs = std::filesystem;
using vozira_shared::Result;

namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Result<PartFile, std::string> PartFile::create(const fs::path& target) {
    for (int attempt = 0;; ++attempt) {
        auto path = target.parent_path() /
                    ("." + target.filename().string() + "." + vozira_shared::utils::random_hex(6) + ".part");
        vozira_shared::utils::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) return PartFile(std::move(path), std::move(fd));
        // Only a name clash is worth another random name, and the fourth clash (attempts 0 to 3)
        // gives up.
        if (errno != EEXIST || attempt == 3) return errno_text();
    }
}

PartFile::PartFile(fs::path path, vozira_shared::utils::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

// The exchange leaves the source's path empty for certain; otherwise its destructor would delete
// the file that now belongs to the new object.
PartFile::PartFile(PartFile&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

PartFile::~PartFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

Result<std::monostate, std::string> PartFile::write(std::string_view piece) {
    while (!piece.empty()) {
        const auto written = ::write(fd_.get(), piece.data(), piece.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno_text();
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::monostate{};
}

Result<std::monostate, std::string> PartFile::replace(const fs::path& target) {
    // The sync comes first, so the target's name never points at data still waiting to be written.
    // A failure of either call keeps the path, and the destructor removes the file.
    if (::fsync(fd_.get()) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) return errno_text();
    path_.clear();
    return std::monostate{};
}

boost::asio::awaitable<Result<signatures::FileHash, StreamFailure>> stream_into(
    https::Response& response, PartFile& part, const std::function<void(std::uint64_t)>& written) {
    signatures::FileHasher hasher;
    std::uint64_t total = 0;
    for (;;) {
        auto piece = co_await response.next_piece();
        if (!piece) co_return StreamFailure{true, piece.error().text};
        if (piece->empty()) break;
        if (auto wrote = part.write(*piece); !wrote) co_return StreamFailure{false, wrote.error()};
        // Hashed after the write and before the next read, because the piece is only a view into
        // the response's buffer.
        hasher.update(*piece);
        total += piece->size();
        written(total);
    }
    co_return hasher.finish();
}

}  // namespace vozira_kelvo::infra::downloads
