#pragma once
// What the shell reports to the program about its run loop and its windows; the program's
// hooks take these without knowing the window system behind them.

#include <string>

namespace vozira_kelvo::app {

enum class RunEvent { ready, exit_requested, exit };

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focused };
    Kind kind;
    std::string label;
    bool focused = false;        // focused: gained (true) or lost (false)
    bool prevent_close = false;  // close_requested: set to hold the close back
};

}  // namespace vozira_kelvo::app
