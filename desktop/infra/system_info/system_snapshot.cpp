#include "desktop/infra/system_info/system_snapshot.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vozira_kelvo::infra::system_info {

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The machine's load from the first line of /proc/stat: busy time over all time.
float machine_cpu_percent() {
    std::istringstream line(read_file("/proc/stat"));
    std::string label;
    line >> label;
    std::uint64_t total = 0, idle = 0, value = 0;
    for (int field = 0; field < 8 && line >> value; ++field) {
        total += value;
        if (field == 3 || field == 4) idle += value;  // idle and waiting for I/O
    }
    return total ? static_cast<float>(100.0 * static_cast<double>(total - idle) / static_cast<double>(total)) : 0;
}

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
void machine_memory(SystemSnapshot& s) {
    std::istringstream lines(read_file("/proc/meminfo"));
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    std::uint64_t available = 0;
    while (lines >> key >> kib) {
        std::getline(lines, unit);
        if (key == "MemTotal:") s.memory_total_bytes = kib * 1024;
        if (key == "MemAvailable:") available = kib * 1024;
    }
    s.memory_used_bytes = s.memory_total_bytes > available ? s.memory_total_bytes - available : 0;
}

double uptime_seconds() {
    double up = 0;
    std::istringstream(read_file("/proc/uptime")) >> up;
    return up;
}

// /proc/PID/stat after the command name (which may hold spaces and parentheses).
bool process_usage(pid_t pid, double uptime, ProcessUsage& usage) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0, start = 0;
    std::int64_t rss_pages = 0;
    // Fields from the state (3rd) on: utime is the 14th, stime the 15th, starttime the
    // 22nd and rss the 24th.
    for (int index = 3; index <= 24 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
        if (index == 22) start = std::stoull(field);
        if (index == 24) rss_pages = std::stoll(field);
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double alive = uptime - static_cast<double>(start) / ticks;
    usage.pid = pid;
    usage.cpu_percent = alive > 0 ? static_cast<float>(100.0 * static_cast<double>(utime + stime) / ticks / alive) : 0;
    usage.memory_bytes = rss_pages > 0 ? static_cast<std::uint64_t>(rss_pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
    return true;
}

}  // namespace

SystemSnapshot ProcSystemInfo::snapshot() const {
    SystemSnapshot s;
    s.cpu_percent = machine_cpu_percent();
    machine_memory(s);
    const double uptime = uptime_seconds();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        pid_t pid = 0;
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc{} || end != name.data() + name.size()) continue;
        ProcessUsage usage;
        // A process may end between the listing and the read: it is simply left out.
        try {
            if (process_usage(pid, uptime, usage)) s.processes.push_back(usage);
        } catch (const std::exception&) {
        }
    }
    return s;
}

pid_t ProcSystemInfo::own_pid() const { return getpid(); }

}  // namespace vozira_kelvo::infra::system_info
