/*
 * Reads the running processes from /proc and sends them SIGKILL, as the process facts behind the
 * sweep for stale servers. A snapshot walks the numeric folders and joins stat, cmdline and status
 * into one record per process. Nothing is cached: every call reads /proc anew, and a process may
 * end between two reads, so missing files count as ordinary results rather than errors.
 */
#include "desktop/infra/nats_manager/process_table.hpp"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace vozira_kelvo::infra::nats_manager {

namespace {

std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file, such as the cmdline of a kernel thread, yields an empty string, not nullopt.
    out << in.rdbuf();
    return std::move(out).str();
}

// The whole text must be a number: "12" gives 12, while "12a" and "self" are refused. This picks
// the process folders out of /proc.
std::optional<pid_t> parse_pid(std::string_view text) {
    pid_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The fields of /proc/<pid>/stat that the sweep needs. The name (the same as in
// /proc/<pid>/comm) is enclosed in parentheses and may itself hold ") ".
struct Stat {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

std::optional<Stat> read_stat(pid_t pid) {
    auto stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    const auto open = stat->find('(');
    // Searching from the end copes with names that hold parentheses: "42 (a) b) S 1" gives the
    // name "a) b", state S and parent 1.
    const auto close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::istringstream rest(stat->substr(close + 1));
    Stat fields{stat->substr(open + 1, close - open - 1)};
    rest >> fields.state >> fields.parent;
    if (!rest) return std::nullopt;
    return fields;
}

// The real user id, the first number of the "Uid:" line of /proc/<pid>/status.
std::optional<uid_t> read_real_uid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        uid_t uid = 0;
        if (fields >> uid) return uid;
        return std::nullopt;
    }
    return std::nullopt;
}

// Arguments end with a NUL, so "-c", NUL, "x", NUL gives two arguments and no empty third; an
// empty one in the middle is kept. The split comes before the UTF-8 repair so that the NULs still
// separate.
std::vector<std::string> split_command(const std::string& raw) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.push_back(lossy_utf8(std::string_view(raw).substr(start, end - start)));
        start = end + 1;
    }
    return args;
}

}  // namespace

// Invalid bytes become U+FFFD. The supervisor passes its configuration path through here as well,
// so that path and the command lines are altered alike. GLib allocates the result, hence g_free.
std::string lossy_utf8(std::string_view bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                     &g_free);
    return valid.get();
}

pid_t ProcProcessTable::own_pid() const { return ::getpid(); }

uid_t ProcProcessTable::own_uid() const { return ::getuid(); }

std::vector<ProcessInfo> ProcProcessTable::snapshot() const {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    // If /proc cannot be opened, the error code keeps this from throwing and the snapshot is
    // empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto pid = parse_pid(entry.path().filename().native());
        if (!pid) continue;
        const auto stat = read_stat(*pid);
        if (!stat) continue;  // ended meanwhile
        ProcessInfo info;
        info.pid = *pid;
        // A parent of 0 means there is none, so the field stays unset.
        if (stat->parent != 0) info.parent_pid = stat->parent;
        info.name = lossy_utf8(stat->name);
        info.command = split_command(read_whole(entry.path() / "cmdline").value_or(""));
        info.uid = read_real_uid(*pid);
        processes.push_back(std::move(info));
    }
    return processes;
}

// An unreadable environment and an absent variable both give nullopt. The "=" must follow the name
// directly, so looking for "A" skips "AB=2"; the first match wins.
std::optional<std::string> ProcProcessTable::environment_value(pid_t pid, std::string_view name) const {
    const auto environment = read_whole("/proc/" + std::to_string(pid) + "/environ");
    if (!environment) return std::nullopt;
    std::string_view rest(*environment);
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\0'), rest.size());
        const auto entry = rest.substr(0, end);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        // The last entry may lack its NUL; end + 1 would then pass the end, which remove_prefix
        // does not allow.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return std::nullopt;
}

// A zombie keeps its /proc entry until its parent reaps it, so the entry alone does not prove that
// the process runs.
bool ProcProcessTable::is_running(pid_t pid) const {
    const auto stat = read_stat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// A process that is already gone (ESRCH) counts as success. The call only sends the signal and
// does not wait for the end; is_running can tell that.
vozira_shared::Result<std::monostate, std::string> ProcProcessTable::kill(pid_t pid) {
    if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) return std::string(std::strerror(errno));
    return std::monostate{};
}

}  // namespace vozira_kelvo::infra::nats_manager
