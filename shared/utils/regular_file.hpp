#pragma once
// Reading a file the program ships or keeps (a manifest, a state file) whole, safely: only
// a regular file is read (a FIFO or a device in its place fails at once instead of blocking
// or streaming without end), and only up to a size limit.

#include <cstddef>
#include <filesystem>
#include <string>

#include "shared/utils/result.hpp"

namespace vozira_shared::utils {

struct FileReadFailure {
    std::string reason;  // "Is a directory", "not a regular file", "larger than N bytes", or the system's text
};

// The whole content of `file`, unless it cannot be opened, is no regular file or holds
// more than `limit` bytes.
Result<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace vozira_shared::utils
