#pragma once
// The machine's load average as /proc/loadavg tells it, printed beside every benchmark's
// ratios: the machine is shared.

#include <fstream>
#include <string>

namespace vk_bench {

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace vk_bench
