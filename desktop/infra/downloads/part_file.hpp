#pragma once
// A download's temporary file beside its target: new (never an existing file, no link
// followed), owner-only, and removed unless it replaced the target. The body streams into
// it piece by piece and is hashed as it goes, so a signature can be checked before the file
// counts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "desktop/infra/https/https_get.hpp"
#include "desktop/infra/signatures/minisign.hpp"
#include "shared/utils/result.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::infra::downloads {

class PartFile {
public:
    // A fresh ".<target name>.<random>.part" beside `target`; the failure's text.
    static vozira_shared::Result<PartFile, std::string> create(const std::filesystem::path& target);
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile();

    const std::filesystem::path& path() const noexcept { return path_; }
    vozira_shared::Result<std::monostate, std::string> write(std::string_view piece);
    // Synced to disk, then renamed over the target (a link there is replaced, not followed).
    vozira_shared::Result<std::monostate, std::string> replace(const std::filesystem::path& target);

private:
    PartFile(std::filesystem::path path, vozira_shared::utils::UniqueFd fd);

    std::filesystem::path path_;
    vozira_shared::utils::UniqueFd fd_;
};

// Why streaming a body into a part file stopped: reading the body, or writing the file.
struct StreamFailure {
    bool reading;
    std::string text;
};

// Streams the rest of `response`'s body into `part`, hashing it as minisign does;
// `written` hears the total after each piece.
boost::asio::awaitable<vozira_shared::Result<signatures::FileHash, StreamFailure>> stream_into(
    https::Response& response, PartFile& part, const std::function<void(std::uint64_t)>& written);

}  // namespace vozira_kelvo::infra::downloads
