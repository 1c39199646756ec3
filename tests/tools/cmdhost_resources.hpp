#pragma once
// A resource folder for vk-cmdhost on a bus of its own: the source tree's mode manifests,
// and the real worker as its worker program. The including test defines VK_RESOURCE_DIR
// and OSTREL_PATH.

#include <filesystem>
#include <string>

#include "tests/desktop/temp_folder.hpp"

namespace vk_test {

inline std::filesystem::path resources_with_real_worker(const TempFolder& temp) {
    const auto resources = temp.path() / "res";
    std::filesystem::create_directories(resources / "config");
    std::filesystem::copy(std::string(VK_RESOURCE_DIR) + "/config/modes", resources / "config/modes",
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(resources / "bin/workers");
    std::filesystem::create_symlink(OSTREL_PATH, resources / "bin/workers/ostrel");
    return resources;
}

}  // namespace vk_test
