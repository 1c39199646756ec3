#pragma once
// The program's end of the page bridge. It takes each call a window's page posts, refuses
// calls from anything but the top frame of our own pages, and hands the program's commands
// to the command handler and the shell's own operations (within the capability's
// allow-list) to their handlers. Every call it accepts is answered exactly once, through
// the page outbox.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/app/page_channel.hpp"
#include "desktop/shell/page_outbox.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::shell {

// A responder that answers one page call through the outbox while it lives; released
// unanswered, it rejects the call, so no page promise is left hanging.
class PageResponder final : public app::Responder {
public:
    PageResponder(ReplyHandle outbox, PageId page, std::uint64_t call_id, std::string name);
    ~PageResponder() override;
    void resolve(std::string body_json) override;
    void reject(std::string value_json) override;

private:
    void settle(bool ok, std::string json);

    ReplyHandle outbox_;
    PageId page_;
    std::uint64_t call_id_;
    std::string name_;
    bool settled_ = false;
};

// What the shell's operations need of the running shell.
struct ShellControl {
    std::function<void(int code)> exit;
    std::function<void()> relaunch;
    std::function<void(std::string_view url)> open_url;
    std::function<std::string()> release_base_url;  // where the pages find the release lists
    // An updater operation ("updater:check", "updater:download", "updater:install"), which
    // answers the page itself.
    std::function<void(const std::string& operation, std::unique_ptr<app::Responder> responder)> updater;
};

// An extra operation outside the allow-list, given to the bridge by the test hook only.
using ExtraOperation = std::function<void(const vozira_shared::json::JsonObject& args, PageId page,
                                          std::unique_ptr<app::Responder> responder)>;

// Where a page call comes from, as the shell knows it.
struct PageCaller {
    PageId page;
    std::string_view window_label;
    std::string_view window_key;  // the secret of the window's bridge (new_window_key)
    std::string_view page_uri;    // the address of the window's top-level page
};

// A new secret for a window's bridge: its page's calls begin with it.
//
// The engine makes the message handler reachable from every frame of a page and names
// neither the sending frame nor its origin, so a sub-frame's post would pass for the top
// page's. The bridge is injected into the top frame only and keeps the secret out of reach
// of page code, so a post without it did not come through the top frame's bridge.
std::string new_window_key();

class PageBridge {
public:
    PageBridge(PageOutbox& outbox, app::CommandHandler commands, ShellControl control);

    // A message posted from the page of `caller`: the window's key, then the call's JSON text.
    void take_message(const PageCaller& caller, std::string_view message);

    void add_extra_operation(std::string name, ExtraOperation operation);

private:
    // True when the message comes from the bridge of the caller's current page.
    bool from_own_bridge(const PageCaller& caller, std::string_view message) const;
    // Rejects a call that cannot be carried out, when its id can be read.
    void refuse(PageId page, std::string_view message, const std::string& reason);
    void invoke(std::string name, const vozira_shared::json::JsonValue* args, std::string_view window_label,
                std::unique_ptr<app::Responder> responder);
    void run_operation(const std::string& name, const vozira_shared::json::JsonObject& args, PageId page,
                       std::unique_ptr<app::Responder> responder);

    PageOutbox& outbox_;
    app::CommandHandler commands_;
    ShellControl control_;
    std::map<std::string, ExtraOperation, std::less<>> extra_operations_;
};

}  // namespace vozira_kelvo::shell
