#include "desktop/shell/page_bridge.hpp"

#include "desktop/shell/app_config.hpp"
#include "desktop/shell/capability.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/page_security.hpp"
#include "shared/json/codec.hpp"
#include "desktop/shell/shell_log.hpp"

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
    if (const auto* u = value->get_if<std::uint64_t>(); u && *u <= INT32_MAX) return static_cast<std::int64_t>(*u);
    if (const auto* i = value->get_if<std::int64_t>(); i && *i >= INT32_MIN) return *i;
    return std::nullopt;
}

std::string invalid_args(std::string_view operation, std::string_view detail) {
    return js_string_literal("invalid args for " + std::string(operation) + ": " + std::string(detail));
}

}  // namespace

PageResponder::PageResponder(PageOutbox& outbox, PageId page, std::uint64_t call_id, std::string name)
    : outbox_(outbox), page_(page), call_id_(call_id), name_(std::move(name)) {}

PageResponder::~PageResponder() {
    if (!settled_) settle(false, js_string_literal(name_ + " ended without a reply"));
}

void PageResponder::resolve(std::string body_json) { settle(true, std::move(body_json)); }

void PageResponder::reject(std::string value_json) { settle(false, std::move(value_json)); }

void PageResponder::settle(bool ok, std::string json) {
    if (settled_) {
        shell_log.warn("a second reply to " + name_ + " was dropped");
        return;
    }
    settled_ = true;
    outbox_.reply(page_, call_id_, ok, std::move(json));
}

PageBridge::PageBridge(PageOutbox& outbox, app::CommandHandler commands, ShellControl control)
    : outbox_(outbox), commands_(std::move(commands)), control_(std::move(control)) {}

void PageBridge::add_extra_operation(std::string name, ExtraOperation operation) {
    extra_operations_.insert_or_assign(std::move(name), std::move(operation));
}

void PageBridge::take_message(PageId page, std::string_view window_label, std::string_view page_uri,
                              std::string_view message) {
    // Only our own pages may call; the navigation lock keeps every window on them, so a call
    // from elsewhere is a fault or an attack, and it gets no answer.
    if (!is_app_page(page_uri) || !outbox_.is_current(page)) {
        shell_log.warn("a page call from outside the app's pages was refused");
        return;
    }
    auto parsed = json::parse(message);
    const auto* call = parsed ? parsed->get_if<json::JsonObject>() : nullptr;
    const auto* id_value = call ? call->find("id") : nullptr;
    const auto* id = id_value ? id_value->get_if<std::uint64_t>() : nullptr;
    const auto* kind = call ? string_member(*call, "kind") : nullptr;
    const auto* name = call ? string_member(*call, "name") : nullptr;
    if (!id || !kind || !name) {
        shell_log.warn("a malformed page call was dropped");
        return;
    }
    auto responder = std::make_unique<PageResponder>(outbox_, page, *id, *name);
    const auto* args = call->find("args");
    if (*kind == "invoke") return invoke(*name, args, window_label, std::move(responder));
    if (*kind != "plugin") return responder->reject(js_string_literal("unknown call kind " + *kind));
    static const json::JsonObject no_args;
    const auto* arg_object = args ? args->get_if<json::JsonObject>() : &no_args;
    if (!arg_object) return responder->reject(invalid_args(*name, "the arguments must be an object"));
    run_operation(*name, *arg_object, page, std::move(responder));
}

void PageBridge::invoke(std::string name, const json::JsonValue* args, std::string_view window_label,
                        std::unique_ptr<app::Responder> responder) {
    app::Invocation invocation{std::move(name), std::monostate{}, std::string(window_label), std::move(responder)};
    if (args) {
        auto* object = args->get_if<json::JsonObject>();
        if (!object)
            return invocation.responder->reject(
                js_string_literal("invalid args for command `" + invocation.command + "`: the arguments must be an object"));
        invocation.args = *object;
    }
    if (commands_ && commands_(invocation)) return;
    if (invocation.responder)
        invocation.responder->reject(js_string_literal("Command " + invocation.command + " not found"));
}

void PageBridge::run_operation(const std::string& name, const json::JsonObject& args, PageId page,
                               std::unique_ptr<app::Responder> responder) {
    if (auto extra = extra_operations_.find(name); extra != extra_operations_.end())
        return extra->second(args, page, std::move(responder));
    if (!is_allowed_operation(name)) return responder->reject(js_string_literal(name + " not allowed"));

    if (name == "app:getName") return responder->resolve(js_string_literal(app_config::product_name));
    if (name == "app:getVersion") return responder->resolve(js_string_literal(app_config::version));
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
        const auto code = args.find("code") ? integer_member(args, "code") : std::optional<std::int64_t>(0);
        if (!code) return responder->reject(invalid_args(name, "`code` must be an integer"));
        responder->resolve("null");
        return control_.exit(static_cast<int>(*code));
    }
    if (name == "process:relaunch") {
        responder->resolve("null");
        return control_.relaunch();
    }
    // The program's update service has not arrived yet: the updater says so rather than
    // report that no update exists.
    responder->reject(js_string_literal("the updater is not available in this build"));
}

}  // namespace vozira_kelvo::shell
