#pragma once
// The desktop program's run, from the start of logging to the relaunch: the program and
// the test host (the program with its shell's test extension) both run it.

#include <memory>

#include "desktop/shell/desktop_shell.hpp"

namespace vozira_kelvo {

// Runs the program with `extension` in its shell; the process's exit code.
int program_main(std::unique_ptr<shell::ShellExtension> extension);

}  // namespace vozira_kelvo
