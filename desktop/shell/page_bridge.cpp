/*
 * Turns a text message from a page into a call and its reply. take_message checks the caller,
 * strips the window key, parses the JSON and wraps the call id in a PageResponder; "invoke" calls
 * then go to the program's command handler and "plugin" calls to run_operation. A message from our
 * own page that fails before a responder exists is answered by refuse, if its id can be read.
 * After that the responder sends one reply, by resolve, by reject or from its destructor.
 */
#include "desktop/shell/page_bridge.hpp"

#include <charconv>

#include "desktop/shell/app_config.hpp"
#include "desktop/shell/capability.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/page_security.hpp"
#include "desktop/shell/shell_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/random_hex.hpp"

namespace vozira_kelvo::shell {

namespace json = vozira_shared::json;

namespace {

const std::string* string_member(const json::JsonObject& object, std::string_view key) {
    const auto* value = object.find(key);
    return value ? value->get_if<std::string>() : nullptr;
}

std::optional<std::int64_t> integer_member(const json::JsonObject& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value) return std::nullopt;
    // An unsigned number above INT32_MAX gives nothing, since process:exit casts the result to
    // int: 2147483647 passes, 2147483648 does not.
    if (const auto* u = value->get_if<std::uint64_t>(); u && *u <= INT32_MAX) return static_cast<std::int64_t>(*u);
    if (const auto* i = value->get_if<std::int64_t>(); i && *i >= INT32_MIN) return *i;
    return std::nullopt;
}

std::string invalid_args(std::string_view operation, std::string_view detail) {
    return js_string_literal("invalid args for " + std::string(operation) + ": " + std::string(detail));
}

// The id of a call as the bridge writes it, {"id":<digits>, before anything else, so that
// it can be read from a call that cannot be read as a whole.
std::optional<std::uint64_t> leading_call_id(std::string_view message) {
    constexpr std::string_view head = "{\"id\":";
    if (!message.starts_with(head)) return std::nullopt;
    const char* digits = message.data() + head.size();
    const char* end = message.data() + message.size();
    std::uint64_t id = 0;
    const auto [after, failure] = std::from_chars(digits, end, id);
    // The digits must be followed by ',' or '}', or the number may not be whole: {"id":12 cut off
    // there could have been 123, and {"id":1.5 is no id. A number too large for 64 bits fails in
    // from_chars.
    if (failure != std::errc{} || after == end || (*after != ',' && *after != '}')) return std::nullopt;
    return id;
}

}  // namespace

std::string new_window_key() { return vozira_shared::utils::random_hex(16); }

PageResponder::PageResponder(ReplyHandle outbox, PageId page, std::uint64_t call_id, std::string name)
    : outbox_(std::move(outbox)), page_(page), call_id_(call_id), name_(std::move(name)) {}

PageResponder::~PageResponder() {
    // Whoever drops the responder without answering, by an early return or an exception, still
    // rejects the call here, so the page is not left waiting.
    if (!settled_) settle(false, js_string_literal(name_ + " ended without a reply"));
}

void PageResponder::resolve(std::string body_json) { settle(true, std::move(body_json)); }

void PageResponder::reject(std::string value_json) { settle(false, std::move(value_json)); }

void PageResponder::settle(bool ok, std::string json) {
    if (settled_) {
        shell_log.warn("a second reply to " + name_ + " was dropped");
        return;
    }
    // The first reply wins; with the flag up, the destructor stays silent.
    settled_ = true;
    outbox_.reply(page_, call_id_, ok, std::move(json));
}

PageBridge::PageBridge(PageOutbox& outbox, app::CommandHandler commands, ShellControl control)
    : outbox_(outbox), commands_(std::move(commands)), control_(std::move(control)) {}

void PageBridge::add_extra_operation(std::string name, ExtraOperation operation) {
    extra_operations_.insert_or_assign(std::move(name), std::move(operation));
}

bool PageBridge::from_own_bridge(const PageCaller& caller, std::string_view message) const {
    // Without the test for an empty key, starts_with would be true for any message. is_current
    // refuses a page that has since been reloaded.
    return is_app_page(caller.page_uri) && outbox_.is_current(caller.page) && !caller.window_key.empty() &&
           message.starts_with(caller.window_key);
}

void PageBridge::take_message(const PageCaller& caller, std::string_view message) {
    // Only the top frame of our own pages may call; the navigation lock keeps every window on
    // them, so a call from elsewhere is a fault or an attack. It gets no answer: an answer
    // could settle a call of the real page.
    if (!from_own_bridge(caller, message)) {
        shell_log.warn("a page call from outside the top frame of the app's pages was refused");
        return;
    }
    // With the key gone the text starts at {"id":, where leading_call_id looks, and the size limit
    // counts the call alone.
    message.remove_prefix(caller.window_key.size());
    if (message.size() > app::max_page_call_bytes)
        return refuse(caller.page, message,
                      "the page call of " + std::to_string(message.size()) + " bytes is larger than the " +
                          std::to_string(app::max_page_call_bytes) + " bytes the program reads");
    auto parsed = json::parse(message, json::RepeatedKeys::remembered);
    if (!parsed) return refuse(caller.page, message, "the page call is not valid JSON: " + parsed.error().full_text());
    const auto* call = parsed->get_if<json::JsonObject>();
    const auto* id_value = call ? call->find("id") : nullptr;
    const auto* id = id_value ? id_value->get_if<std::uint64_t>() : nullptr;
    const auto* kind = call ? string_member(*call, "kind") : nullptr;
    const auto* name = call ? string_member(*call, "name") : nullptr;
    if (!id || !kind || !name) return refuse(caller.page, message, "the page call lacks its id, kind or name");
    auto responder = std::make_unique<PageResponder>(outbox_.reply_handle(), caller.page, *id, *name);
    const auto* args = call->find("args");
    if (*kind == "invoke") return invoke(*name, args, caller.window_label, std::move(responder));
    if (*kind != "plugin") return responder->reject(js_string_literal("unknown call kind " + *kind));
    static const json::JsonObject no_args;
    // Missing arguments count as an empty object; arguments of another type, null included, give a
    // null pointer and are rejected below.
    const auto* arg_object = args ? args->get_if<json::JsonObject>() : &no_args;
    if (!arg_object) return responder->reject(invalid_args(*name, "the arguments must be an object"));
    run_operation(*name, *arg_object, caller.page, std::move(responder));
}

void PageBridge::refuse(PageId page, std::string_view message, const std::string& reason) {
    // A message that starts {"id":7, and then breaks off is still answered, as a rejection of call
    // 7.
    const auto id = leading_call_id(message);
    if (!id) {
        shell_log.warn("a page call without a readable id was dropped");
        return;
    }
    outbox_.reply(page, *id, false, js_string_literal(reason));
}

void PageBridge::invoke(std::string name, const json::JsonValue* args, std::string_view window_label,
                        std::unique_ptr<app::Responder> responder) {
    app::Invocation invocation{std::move(name), std::monostate{}, std::string(window_label), std::move(responder)};
    if (args) {
        auto* object = args->get_if<json::JsonObject>();
        if (!object)
            return invocation.responder->reject(
                js_string_literal("invalid args for command `" + invocation.command + "`: the arguments must be an object"));
        // Copied, because the parsed message dies when take_message returns, while the command may
        // still be running.
        invocation.args = *object;
    }
    // True means the handler took the command. On false the responder may already have been moved
    // out, so it is tested before the reject.
    if (commands_ && commands_(invocation)) return;
    if (invocation.responder)
        invocation.responder->reject(js_string_literal("Command " + invocation.command + " not found"));
}

void PageBridge::run_operation(const std::string& name, const json::JsonObject& args, PageId page,
                               std::unique_ptr<app::Responder> responder) {
    // Extra operations come before the allow-list and are not held to it, so one added under a
    // listed name replaces the built-in.
    if (auto extra = extra_operations_.find(name); extra != extra_operations_.end())
        return extra->second(args, page, std::move(responder));
    if (!is_allowed_operation(name)) return responder->reject(js_string_literal(name + " not allowed"));

    if (name == "app:getName") return responder->resolve(js_string_literal(app_config::product_name));
    if (name == "app:getVersion") return responder->resolve(js_string_literal(app_config::version));
    if (name == "app:getReleaseBaseUrl") return responder->resolve(js_string_literal(control_.release_base_url()));
    if (name == "event:listen" || name == "event:unlisten") {
        const auto* topic = string_member(args, "topic");
        if (!topic) return responder->reject(invalid_args(name, "`topic` must be a string"));
        if (name == "event:listen") outbox_.listen(page, *topic);
        else outbox_.unlisten(page, *topic);
        return responder->resolve("null");
    }
    if (name == "opener:openUrl") {
        const auto* url = string_member(args, "url");
        if (!url) return responder->reject(invalid_args(name, "`url` must be a string"));
        if (!opener_scope_allows(*url)) return responder->reject(js_string_literal(name + " not allowed for this URL"));
        control_.open_url(*url);
        return responder->resolve("null");
    }
    if (name == "process:exit") {
        // Without a code the program exits with 0; a code that is present but not an integer, such
        // as "1" in quotes, is rejected and nothing exits.
        const auto code = args.find("code") ? integer_member(args, "code") : std::optional<std::int64_t>(0);
        if (!code) return responder->reject(invalid_args(name, "`code` must be an integer"));
        // Answered before the exit is asked for, as the page that waits for the reply goes away
        // with its window.
        responder->resolve("null");
        return control_.exit(static_cast<int>(*code));
    }
    if (name == "process:relaunch") {
        responder->resolve("null");
        return control_.relaunch();
    }
    // A shell without the program's updater says so rather than report that no update exists.
    if (!control_.updater) return responder->reject(js_string_literal("the updater is not available in this build"));
    // Of the listed operations only the three updater ones get this far. A name added to the
    // allow-list without a branch above would be handed to the updater too.
    control_.updater(name, std::move(responder));
}

}  // namespace vozira_kelvo::shell
