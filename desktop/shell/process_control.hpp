#pragma once
// What the shell's process and opener operations do outside the program: hand a URL to the
// system's handler, and start a new instance of this program.

#include <filesystem>
#include <string_view>

namespace vozira_kelvo::shell {

// Opens `url` with the desktop's default handler; failures are logged.
void open_with_system(std::string_view url);

// Starts `program` (the file this program started from: after an update it holds the new
// version) in a session of its own, with this instance's arguments. Called once this
// instance has released everything it owns (the NATS server above all), so the new
// instance's start-up finds no server of ours.
void start_new_instance(const std::filesystem::path& program);

}  // namespace vozira_kelvo::shell
