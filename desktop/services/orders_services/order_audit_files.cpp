#include "desktop/services/orders_services/order_audit_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::services::orders_services {

namespace {

namespace chr = std::chrono;
namespace fs = std::filesystem;

constexpr std::size_t read_buffer = 8'192;
// A longer line is no event of ours: it is skipped without being held whole.
constexpr std::size_t longest_line = 1 << 20;
constexpr std::string_view extension = ".jsonl";
// An order update's line is about 400 bytes; a page's event somewhat shorter.
constexpr std::uintmax_t typical_line = 256;
// The last day the calendar types can name.
constexpr auto last_day = chr::sys_days(chr::year(32'767) / chr::December / 31);

chr::sys_days day_of(std::uint64_t ms) { return chr::sys_days(chr::days(ms / 86'400'000)); }

std::string day_text(chr::sys_days day) {
    const chr::year_month_day date(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// The date of a stem "YYYY-MM-DD" (a year of four digits or more); none otherwise.
std::optional<chr::sys_days> parse_day(std::string_view stem) {
    if (stem.size() < 10 || stem.size() > 11) return std::nullopt;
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
    if (!y || !m || !d || *y > 32'767) return std::nullopt;
    chr::year_month_day date{chr::year(*y), chr::month(static_cast<unsigned>(*m)), chr::day(static_cast<unsigned>(*d))};
    if (!date.ok()) return std::nullopt;
    return chr::sys_days(date);
}

ApiError audit_error(std::string text) {
    auto error = ApiError::from_code("OR0001").with_msg(std::move(text));
    error.log();
    return error;
}

std::string errno_text() { return std::strerror(errno); }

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

void skip_malformed(const fs::path& file, std::string_view error) {
    orders_log.warn("skipping malformed order audit log line error=\"" + std::string(error) + "\" path=\"" +
                    file.string() + "\"");
}

}  // namespace

std::string order_audit_file_name(std::uint64_t timestamp_ms, std::uint64_t now_ms) {
    auto day = day_of(timestamp_ms);
    if (day > last_day) day = day_of(now_ms);
    return day_text(day) + std::string(extension);
}

void prune_order_audit_logs(const fs::path& folder, std::uint64_t now_ms) {
    const auto cutoff = day_of(now_ms) - chr::days(2);
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        const auto& path = it->path();
        if (path.extension() != extension) continue;
        auto day = parse_day(path.stem().string());
        if (day && *day < cutoff) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

Result<std::monostate, ApiError> OrderAuditAppender::append(const OrderAuditEvent& event, std::uint64_t now_ms) {
    std::string line;
    try {
        line = vozira_shared::json::write_text(event);
    } catch (const std::exception& e) {
        return audit_error(std::string("failed to serialize order audit event: ") + e.what());
    }
    line += '\n';
    if (auto name = order_audit_file_name(event.timestamp_ms, now_ms); name != day_name_) {
        day_path_ = folder_ / name;
        day_name_ = std::move(name);
        day_ends_a_line_ = false;
    }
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
    if (!day_ends_a_line_ && !ends_a_line(fd.get())) line.insert(line.begin(), '\n');
    day_ends_a_line_ = false;
    if (!write_all(fd.get(), line)) return audit_error("failed to write order audit event: " + errno_text());
    day_ends_a_line_ = true;
    return std::monostate{};
}

Result<std::vector<OrderAuditEvent>, ApiError> read_recent_order_audit_events_from_path(const fs::path& file,
                                                                                       std::size_t room) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return audit_error("failed to open order audit log: " + errno_text());
    // A ring of `room` places: once full, the oldest gives way.
    std::vector<OrderAuditEvent> ring;
    // Room for the lines the file likely holds, so the events are not moved as it grows.
    std::error_code no_size;
    const auto size = fs::file_size(file, no_size);
    ring.reserve(std::min<std::uintmax_t>(room, no_size ? 0 : size / typical_line + 1));
    std::size_t oldest = 0;
    std::string line;
    bool too_long = false;
    auto take_line = [&] {
        if (too_long) skip_malformed(file, "the line is longer than " + std::to_string(longest_line) + " bytes");
        else if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) {
            auto event = vozira_shared::json::read_text<OrderAuditEvent>(line);
            if (!event) skip_malformed(file, event.error().full_text());
            else if (ring.size() < room) ring.push_back(std::move(event).value());
            else if (room > 0) {
                ring[oldest] = std::move(event).value();
                oldest = (oldest + 1) % room;
            }
        }
        line.clear();
        too_long = false;
    };
    char buffer[read_buffer];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        std::string_view chunk(buffer, static_cast<std::size_t>(in.gcount()));
        for (auto end = chunk.find('\n'); !chunk.empty(); end = chunk.find('\n')) {
            const auto piece = chunk.substr(0, end);
            if (!too_long && line.size() + piece.size() <= longest_line) line.append(piece);
            else too_long = true;
            if (end == std::string_view::npos) break;
            take_line();
            chunk.remove_prefix(end + 1);
        }
    }
    if (in.bad()) return audit_error("failed to read order audit log: " + errno_text());
    if (!line.empty() || too_long) take_line();
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(oldest), ring.end());
    return ring;
}

AuditFiles read_recent_order_audit_events_from_dir(const fs::path& folder, std::size_t cap) {
    std::vector<fs::path> files;
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        if (it->path().extension() == extension) files.push_back(it->path());
    std::ranges::sort(files, std::greater<>{}, [](const fs::path& p) { return p.filename().string(); });
    AuditFiles newest_first;
    std::size_t loaded = 0;
    for (const auto& file : files) {
        if (loaded >= cap) break;
        auto events = read_recent_order_audit_events_from_path(file, cap - loaded);
        if (!events) {
            orders_log.warn("failed to hydrate order audit log error=\"" + events.error().error_msg + "\" path=\"" +
                            file.string() + "\"");
            continue;
        }
        loaded += events->size();
        newest_first.push_back(std::move(events).value());
    }
    std::ranges::reverse(newest_first);
    return newest_first;
}

}  // namespace vozira_kelvo::services::orders_services
