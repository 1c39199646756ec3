#pragma once
// AppBootstrap::boot: the shell's setup hook. It brings the program up in a fixed order
// (NATS server, shared NATS client, shared state, mode manifest, background work, worker
// supervisors, login window) so that, once a window exists, every shared state object is
// registered, the mode manifest is loaded and the NATS client object exists. It runs as one
// coroutine on the asynchronous runtime; only its window steps run on the window thread,
// which stays free to draw meanwhile.

#include <boost/asio/awaitable.hpp>

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::bootstrap {

inline constexpr std::string_view embedded_nats_url = "nats://127.0.0.1:4222";

struct AppBootstrap {
    // A fatal step prints "❌ setup_services failed: " and the error's diagnostic form to
    // standard error and returns the error; the shell then stops the program, and what was
    // registered (the NATS server among it) is released on the way out.
    static boost::asio::awaitable<vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>> boot(
        app::AppHandle& app);
};

}  // namespace vozira_kelvo::bootstrap
