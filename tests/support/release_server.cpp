/*
 * Launches a Python child and keeps its first output line, parsed as JSON, as the source of the
 * port, key and paths the accessors return.
 */
#include "tests/support/release_server.hpp"

#include <stdexcept>

namespace vk_test {

ReleaseServer::ReleaseServer(const std::filesystem::path& root) {
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3",
                                              std::vector<std::string>{"-m", "release_server", "--root", root.string()},
                                              std::vector<EnvChange>{{"PYTHONDONTWRITEBYTECODE", "1"}},
                                              std::string(VK_PEERS_DIR), true);
    auto line = process_->read_output_line(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("the release server did not start");
    announcement_ = nlohmann::json::parse(*line);
}

ReleaseServer::~ReleaseServer() {
    // Closed before the wait, so a child reading its input meets end of file instead of blocking
    // on it.
    process_->close_input();
    process_->finish(std::chrono::seconds(30));
}

}  // namespace vk_test
