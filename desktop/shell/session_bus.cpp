/*
 * Settles the session bus address in the environment, looking for a bus only when the variable is
 * not set yet.
 */
#include "desktop/shell/session_bus.hpp"

#include <gio/gio.h>

#include <string>

namespace vozira_kelvo::shell {

void settle_session_bus_address() {
    const std::string variable(session_bus_variable);
    if (g_getenv(variable.c_str())) return;
    GError* error = nullptr;
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A failed lookup returns null, and the placeholder address is recorded instead.
    g_setenv(variable.c_str(), found ? found : std::string(no_session_bus).c_str(), TRUE);
    g_free(found);
    g_clear_error(&error);
}

}  // namespace vozira_kelvo::shell
