#pragma once
// The desktop session's message bus (D-Bus) as this process and its children see it.

#include <string_view>

namespace vozira_kelvo::shell {

inline constexpr std::string_view session_bus_variable = "DBUS_SESSION_BUS_ADDRESS";

// The address recorded when the desktop has no session bus. No transport has this name, so
// every library's attempt to connect fails at once instead of trying to launch a bus.
inline constexpr std::string_view no_session_bus = "disabled:";

// Looks the session bus up once, the way the libraries do (the address already set, the
// user's runtime folder, then an automatic launch), and records the outcome in the
// environment: the bus found, or `no_session_bus`. Without it, where no bus can be found,
// each library that wants one (the accessibility bridge, the page engine's portal and
// accessibility look-ups) tries on its own to launch one, each time a fork of this large
// process and a wait on the main thread, and the page engine's processes do the same.
// Changes the environment: call it before the process starts any thread.
void settle_session_bus_address();

}  // namespace vozira_kelvo::shell
