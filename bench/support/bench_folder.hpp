#pragma once
// A folder of its own for one benchmark run, made once under the temporary folder; the
// benchmark removes it when it ends.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vk_bench {

inline std::filesystem::path bench_folder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

}  // namespace vk_bench
