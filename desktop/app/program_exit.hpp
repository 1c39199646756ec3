#pragma once
// How a service asks the running program to end, with an exit code or to start again: the
// shell that runs the program registers one (the windowed shell, vk-cmdhost). Either way
// the program's ordinary exit work runs (workers and the greeks queue stopped); a restart
// then starts the program's start-up path anew once everything it held, the bus server
// above all, is released.

#include <functional>

namespace vozira_kelvo::app {

struct ProgramExit {
    std::function<void(int code, bool restart)> request;
};

}  // namespace vozira_kelvo::app
