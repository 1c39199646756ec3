#pragma once
// The signed-in session. The sign-in service fills it; until then, and after a logout,
// nobody is signed in and the state files are those of the user "guest".

#include <optional>
#include <string>

#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

class SessionState {
public:
    // The signed-in user's name, or none.
    std::optional<std::string> username() const { return username_.get(); }
    void set_username(std::optional<std::string> name) { username_.set(std::move(name)); }
    // Nobody signed in any more (the logout).
    void clear_vozira_kelvo_session() { username_.set(std::nullopt); }

private:
    Locked<std::optional<std::string>> username_;
};

}  // namespace vozira_kelvo::state
