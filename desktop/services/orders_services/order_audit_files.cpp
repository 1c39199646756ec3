/*
 * Turns audit events into lines of per-day files and reads the newest of them back within limits
 * on events and bytes. Appending picks the file by the event's own timestamp, opens it, writes and
 * closes it again; between calls it keeps only the day file's name and path and whether its last
 * write there was whole. Reading walks the folder from the greatest file name down, gives each
 * file what the earlier ones left of both limits, and turns the list round at the end. Pruning
 * judges a file by its name alone.
 */
#include "desktop/services/orders_services/order_audit_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::services::orders_services {

namespace {

namespace chr = std::chrono;
namespace fs = std::filesystem;

constexpr std::size_t read_buffer = 8'192;
// With the dot, since path::extension() gives it back too and the comparisons below need both
// alike.
constexpr std::string_view extension = ".jsonl";
// An order update's line is about 400 bytes; a page's event somewhat shorter.
constexpr std::uintmax_t typical_line = 256;
// The last day the calendar types can name.
constexpr auto last_day = chr::sys_days(chr::year(32'767) / chr::December / 31);

// Whole division drops the time of day: 86'399'999 is still 1970-01-01, 86'400'000 is the next
// day.
chr::sys_days day_of(std::uint64_t ms) { return chr::sys_days(chr::days(ms / 86'400'000)); }

std::string day_text(chr::sys_days day) {
    const chr::year_month_day date(day);
    char text[32];
    // The zero padding makes text order and date order the same for four-digit years, which the
    // folder reader's sort by name relies on.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// The date of a stem "YYYY-MM-DD" (a year of four digits or more); none otherwise.
std::optional<chr::sys_days> parse_day(std::string_view stem) {
    // Ten characters hold a four-digit year, eleven a five-digit one. The check also keeps the
    // subtraction below from wrapping on a short stem.
    if (stem.size() < 10 || stem.size() > 11) return std::nullopt;
    // "2025-03-07" gives 4: the dashes stand at 4 and 7, the month begins at 5 and the day at 8.
    const auto year_digits = stem.size() - 6;
    auto digits = [&](std::size_t from, std::size_t n) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (stem[i] < '0' || stem[i] > '9') return std::nullopt;
            value = value * 10 + (stem[i] - '0');
        }
        return value;
    };
    if (stem[year_digits] != '-' || stem[year_digits + 3] != '-') return std::nullopt;
    auto y = digits(0, year_digits), m = digits(year_digits + 1, 2), d = digits(year_digits + 4, 2);
    // Five digits reach 99999, beyond what chr::year holds, so the range is checked before the
    // date is built.
    if (!y || !m || !d || *y > 32'767) return std::nullopt;
    chr::year_month_day date{chr::year(*y), chr::month(static_cast<unsigned>(*m)), chr::day(static_cast<unsigned>(*d))};
    // A day such as 2025-02-30 would otherwise roll over into March when converted, and the file
    // would be judged by a date it does not name.
    if (!date.ok()) return std::nullopt;
    return chr::sys_days(date);
}

// Not logged here: each caller logs its failure once, with what it was doing.
ApiError audit_error(std::string text) { return ApiError::from_code("OR0001").with_msg(std::move(text)); }

std::string errno_text() { return std::strerror(errno); }

// write() may take only part of the text, so the rest is offered again until none is left. A
// failure can leave the start of a line in the file; append() allows for that.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether the file is empty or ends with a line break.
bool ends_a_line(int fd) {
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return true;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

}  // namespace

std::string order_audit_file_name(std::uint64_t timestamp_ms, std::uint64_t now_ms) {
    auto day = day_of(timestamp_ms);
    // Compared as day counts before any text is made, as the calendar type cannot hold a later
    // year.
    if (day > last_day) day = day_of(now_ms);
    return day_text(day) + std::string(extension);
}

void prune_order_audit_logs(const fs::path& folder, std::uint64_t now_ms) {
    // On 2025-03-10 the cutoff is 2025-03-08: that file stays, and the one of 2025-03-07 goes.
    const auto cutoff = day_of(now_ms) - chr::days(2);
    std::error_code failed;
    // A folder that is missing or cannot be listed sets the error and ends the loop without
    // throwing.
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        const auto& path = it->path();
        if (path.extension() != extension) continue;
        auto day = parse_day(path.stem().string());
        if (day && *day < cutoff) {
            // An error of its own: stored in `failed`, one file that cannot be deleted would end
            // the whole pass.
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

// The event is serialized before any file is touched, so one that cannot be written out leaves
// nothing behind. The remembered day fields have no lock: calls must come one at a time.
Result<std::monostate, ApiError> OrderAuditAppender::append(const OrderAuditEvent& event, std::uint64_t now_ms) {
    std::string line;
    try {
        line = vozira_shared::json::write_text(event);
    } catch (const std::exception& e) {
        return audit_error(std::string("failed to serialize order audit event: ") + e.what());
    }
    line += '\n';
    // Compared for each event, as a late one of yesterday can follow one of today. Each switch
    // forgets how the file ended, since nothing is known of the new one.
    if (auto name = order_audit_file_name(event.timestamp_ms, now_ms); name != day_name_) {
        day_path_ = folder_ / name;
        day_name_ = std::move(name);
        day_ends_a_line_ = false;
    }
    // Opened for reading as well, because ends_a_line() reads the last byte; O_APPEND puts each
    // write at the file's current end.
    auto open = [this] {
        return vozira_shared::utils::UniqueFd(
            ::open(day_path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    };
    auto fd = open();
    if (!fd.valid() && errno == ENOENT) {  // the folder is made on the first line, and again should it go
        if (auto made = vozira_shared::utils::create_missing_private_folders(folder_); !made)
            return audit_error("failed to create order audit folder: " + made.error());
        fd = open();
    }
    if (!fd.valid()) return audit_error("failed to open order audit log: " + errno_text());
    // The break goes in front of the event, so a fragment left there becomes a line of its own,
    // and the new event is not glued to it and lost with it.
    if (!day_ends_a_line_ && !ends_a_line(fd.get())) line.insert(line.begin(), '\n');
    // Cleared before the write, so that after a failed or partial one the next call looks at the
    // file's end again.
    day_ends_a_line_ = false;
    if (!write_all(fd.get(), line)) return audit_error("failed to write order audit event: " + errno_text());
    day_ends_a_line_ = true;
    return std::monostate{};
}

Result<AuditFileRead, ApiError> read_recent_order_audit_events_from_path(const fs::path& file, std::size_t room,
                                                                         std::uint64_t byte_room) {
    // Without following a link and without waiting for a writer: a link to a device or a
    // pipe named as a day file opens as no file of ours, or not at all.
    vozira_shared::utils::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return audit_error("failed to open order audit log: " + errno_text());
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) return audit_error("failed to read order audit log: " + errno_text());
    // Asked of the open descriptor and not of the name, so the answer holds for the very file that
    // is read.
    if (!S_ISREG(info.st_mode)) return audit_error("failed to read order audit log: not a regular file");
    // Only up to the size it has now: a file still growing does not keep the reader.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    AuditFileRead read;
    // Also the offset where reading starts: 100 bytes with room for 30 leave 70 and read from byte
    // 70 on.
    read.bytes_left = size > byte_room ? size - byte_room : 0;
    // A ring of `room` places: once full, the oldest gives way. Room for the lines the
    // bytes likely hold, so the events are not moved as it grows.
    auto& ring = read.events;
    // A mebibyte to read reserves 4,097 places, fewer when `room` is smaller.
    ring.reserve(std::min<std::uintmax_t>(room, (size - read.bytes_left) / typical_line + 1));
    std::size_t oldest = 0;
    std::string line;
    bool too_long = false;
    // The first line read is cut when it begins before the bytes read.
    char before = '\n';
    // The byte before the start decides. In "aa\nbb\n", room for 3 bytes starts right after a
    // break and keeps "bb"; room for 2 starts inside "bb" and drops the rest of it.
    bool cut = read.bytes_left > 0 &&
               (::pread(fd.get(), &before, 1, static_cast<off_t>(read.bytes_left - 1)) != 1 || before != '\n');
    auto take_line = [&] {
        // Tested first, so a line cut by the byte limit is dropped without counting as skipped.
        if (cut) cut = false;
        else if (too_long) ++read.skipped_lines;
        else if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) {
            auto event = vozira_shared::json::read_text<OrderAuditEvent>(line);
            if (!event) ++read.skipped_lines;
            else if (ring.size() < room) ring.push_back(std::move(event).value());
            else if (room > 0) {
                ring[oldest] = std::move(event).value();
                // `oldest` is the place to overwrite next. With room for 3, events 1 to 5 end as
                // 4, 5, 3 and `oldest` as 2.
                oldest = (oldest + 1) % room;
            }
        }
        line.clear();
        too_long = false;
    };
    char buffer[read_buffer];
    for (auto at = read.bytes_left; at < size;) {
        const auto n = ::pread(fd.get(), buffer, std::min<std::uint64_t>(sizeof buffer, size - at),
                               static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return audit_error("failed to read order audit log: " + errno_text());
        if (n == 0) break;  // the file was cut short meanwhile
        at += static_cast<std::uint64_t>(n);
        read.bytes_read += static_cast<std::uint64_t>(n);
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        for (auto end = chunk.find('\n'); !chunk.empty(); end = chunk.find('\n')) {
            const auto piece = chunk.substr(0, end);
            // Once over the limit, the rest of the line is passed over up to its break, so `line`
            // never outgrows the longest line allowed.
            if (!too_long && line.size() + piece.size() <= order_audit_longest_line) line.append(piece);
            else too_long = true;
            // No break in what is left: the piece stays in `line` and the next chunk carries it
            // on.
            if (end == std::string_view::npos) break;
            take_line();
            chunk.remove_prefix(end + 1);
        }
    }
    // The last line may lack its break, after an unfinished write for instance; it is tried like
    // the others.
    if (!line.empty() || too_long) take_line();
    // Brings the oldest event to the front: 4, 5, 3 becomes 3, 4, 5. A ring that never wrapped
    // stays as it is.
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(oldest), ring.end());
    return read;
}

AuditFiles read_recent_order_audit_events_from_dir(const fs::path& folder, std::size_t cap, std::uint64_t byte_room) {
    std::vector<fs::path> files;
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        if (it->path().extension() == extension) files.push_back(it->path());
    std::ranges::sort(files, std::greater<>{}, [](const fs::path& p) { return p.filename().string(); });
    AuditFiles newest_first;
    std::size_t loaded = 0;
    for (const auto& file : files) {
        if (loaded >= cap || byte_room == 0) break;
        // With a cap of 50 and 30 events loaded, the next file gives at most its 20 newest.
        auto read = read_recent_order_audit_events_from_path(file, cap - loaded, byte_room);
        if (!read) {
            orders_log.warn("failed to hydrate order audit log error=\"" + read.error().error_msg + "\" path=\"" +
                            file.string() + "\"");
            continue;
        }
        if (read->skipped_lines > 0 || read->bytes_left > 0)
            orders_log.warn("order audit log read in part skipped_lines=" + std::to_string(read->skipped_lines) +
                            " bytes_left_unread=" + std::to_string(read->bytes_left) + " path=\"" + file.string() +
                            "\"");
        // Cannot wrap: a file is read only from `bytes_left` to its size, which is never more than
        // the room given.
        byte_room -= read->bytes_read;
        loaded += read->events.size();
        newest_first.push_back(std::move(read->events));
    }
    std::ranges::reverse(newest_first);
    return newest_first;
}

}  // namespace vozira_kelvo::services::orders_services
