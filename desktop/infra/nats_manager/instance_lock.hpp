#pragma once
// The one-instance lock: an exclusive lock on a file in the data folder, held for the run.
// A second desktop program finds it taken before it writes anything, so the running
// program's files stay as they are. The kernel drops the lock when the program ends, however
// it ends.

#include <filesystem>
#include <string>
#include <utility>

#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::nats_manager {

class InstanceLock {
public:
    struct Failure {
        bool held_by_another = false;
        std::string text;
    };

    // Creates the lock file when missing (0600; a planted link is not followed) and takes
    // the lock without waiting.
    static vozira_shared::Result<InstanceLock, Failure> acquire(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace vozira_kelvo::infra::nats_manager
