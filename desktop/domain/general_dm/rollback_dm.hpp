#pragma once
// The progress of a rollback download, sent to every window as the untagged event
// "rollback-download-progress" after each piece of the artefact is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::general_dm {

inline constexpr std::string_view rollback_download_progress_topic = "rollback-download-progress";

struct RollbackDownloadProgress {
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> content_length;  // none when the response declares no length
    std::optional<std::uint8_t> percentage;       // none without a length or with a length of 0
    std::string target_path;

    // The progress after `downloaded` bytes of a body of `length`: the percentage floored
    // and capped at 100.
    static RollbackDownloadProgress after(std::uint64_t downloaded, std::optional<std::uint64_t> length,
                                          std::string target_path) {
        std::optional<std::uint8_t> percent;
        if (length && *length > 0) {
            const double share = static_cast<double>(downloaded) / static_cast<double>(*length) * 100.0;
            percent = static_cast<std::uint8_t>(share >= 100.0 ? 100 : static_cast<unsigned>(share));
        }
        return {downloaded, length, percent, std::move(target_path)};
    }

    friend bool operator==(const RollbackDownloadProgress&, const RollbackDownloadProgress&) = default;

    static constexpr std::string_view wire_name = "RollbackDownloadProgress";
    static constexpr std::string_view wire_doc = "Progress of a rollback installer download.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = RollbackDownloadProgress;
        return std::tuple{member("downloadedBytes", &T::downloaded_bytes, Read::required),
                          member("contentLength", &T::content_length, Read::optional, Write::null_when_none),
                          member("percentage", &T::percentage, Read::optional, Write::null_when_none),
                          member("targetPath", &T::target_path, Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::general_dm
