#include "tools/vk-typegen/page_declarations.hpp"

#include <map>
#include <optional>
#include <stdexcept>

namespace vk_typegen {

namespace {

using vozira_shared::json::describe::MemberDescription;
using vozira_shared::json::describe::NamedTypeDescription;
using vozira_shared::json::describe::TypeDescription;
using vozira_shared::json::describe::TypeDescriptionSet;
using Kind = TypeDescription::Kind;
using Shape = NamedTypeDescription::Shape;

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

bool plain_identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!(c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string property(std::string_view name) { return plain_identifier(name) ? std::string(name) : quoted(name); }

// A documentation text as a comment, each of its lines kept.
std::string doc_comment(std::string_view doc, std::string_view indent) {
    if (doc.empty()) return {};
    if (doc.find('\n') == std::string_view::npos) return std::string(indent) + "/** " + std::string(doc) + " */\n";
    std::string out = std::string(indent) + "/**\n";
    for (std::size_t start = 0;;) {
        auto end = doc.find('\n', start);
        auto line = doc.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += std::string(indent) + (line.empty() ? " *\n" : " * " + std::string(line) + "\n");
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out + std::string(indent) + " */\n";
}

// Every number kind is a plain number: the 64-bit rule of describe.hpp.
std::string ts_type(const TypeDescription& type) {
    switch (type.kind) {
        case Kind::primitive:
            if (type.name == "bool") return "boolean";
            if (type.name == "string") return "string";
            return "number";
        case Kind::nullable: return ts_type(type.inner[0]) + " | null";
        case Kind::list: {
            auto element = ts_type(type.inner[0]);
            return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
        }
        case Kind::map: return "Record<string, " + ts_type(type.inner[1]) + ">";
        case Kind::reference:
        case Kind::pending: return type.identity.name;
        case Kind::any: return "JsonValue";
        case Kind::unit: return "null";
    }
    return "never";
}

std::string member_line(const MemberDescription& m) {
    return property(m.name) + (m.optional ? "?: " : ": ") + ts_type(m.type);
}

// One variant of a tagged union as an object type.
std::string variant_object(const NamedTypeDescription& type, const vozira_shared::json::describe::VariantDescription& v) {
    std::string out = "{ " + property(type.tag_key) + ": " + quoted(v.wire);
    for (const auto& m : v.content) {
        auto named = m.name.empty() ? MemberDescription{type.content_key, {}, false, m.type} : m;
        out += "; " + member_line(named);
    }
    return out + " }";
}

std::string union_of(const std::vector<std::string>& alternatives, const std::vector<std::string>& docs) {
    std::size_t width = 0;
    bool documented = false;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        width += alternatives[i].size() + 3;
        documented = documented || !docs[i].empty();
    }
    if (!documented && width <= 100) {
        std::string out;
        for (const auto& a : alternatives) out += (out.empty() ? "" : " | ") + a;
        return out + "\n";
    }
    std::string out = "\n";
    for (std::size_t i = 0; i < alternatives.size(); ++i) out += doc_comment(docs[i], "  ") + "  | " + alternatives[i] + "\n";
    return out;
}

std::string camel_case(std::string_view snake) {
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

// The members from an event's member down to its latency record, if it has one.
std::optional<std::vector<std::string>> latency_path(const TypeDescription& type, const TypeDescriptionSet& set,
                                                     int depth = 0) {
    if (depth > 8) return std::nullopt;
    if (type.kind == Kind::nullable) return latency_path(type.inner[0], set, depth + 1);
    if (type.kind != Kind::reference) return std::nullopt;
    const auto* named = set.find(type.identity);
    if (!named) return std::nullopt;
    if (named->latency_record) return std::vector<std::string>{};
    for (const auto& m : named->members)
        if (auto rest = latency_path(m.type, set, depth + 1)) {
            rest->insert(rest->begin(), m.name);
            return rest;
        }
    return std::nullopt;
}

// A list on one line, or one item a line where that line would be long.
// `padded`: a space inside the brackets of the one-line form ("{ a, b }").
std::string listed(const std::vector<std::string>& items, char open, char close, bool padded = false) {
    std::string line;
    for (const auto& item : items) line += (line.empty() ? "" : ", ") + item;
    if (line.size() <= 90) return padded ? open + (" " + line + " ") + close : open + line + close;
    std::string out = open + std::string("\n");
    for (const auto& item : items) out += "  " + item + ",\n";
    return out + close;
}

std::string string_list(const std::vector<std::string>& items) {
    std::vector<std::string> quoted_items;
    for (const auto& item : items) quoted_items.push_back(quoted(item));
    return listed(quoted_items, '[', ']');
}

std::string commands_section(const Boundary& boundary) {
    std::string types = "/** Every command: its page arguments and the member \"result\" of its answer. */\n"
                        "export type Commands = {\n";
    std::string functions;
    for (const auto& c : boundary.commands) {
        std::string args;
        std::string parameters;
        std::string object;
        for (const auto& a : c.arguments) {
            auto type = ts_type(a.type);
            args += (args.empty() ? "" : "; ") + property(a.key) + (a.optional ? "?: " : ": ") + type;
            parameters += camel_case(a.key) + (a.optional ? "?: " : ": ") + type + ", ";
            auto parameter = camel_case(a.key);
            object += (object.empty() ? "" : ", ") +
                      (parameter == a.key ? parameter : property(a.key) + ": " + parameter);
        }
        auto result = ts_type(c.result);
        types += "  " + c.name + ": { args: {" + (args.empty() ? "" : " " + args + " ") + "}; result: " + result +
                 " }\n";
        // An optional argument left undefined is not sent at all.
        std::string sent = object.empty() ? "undefined" : "{ " + object + " }";
        for (const auto& a : c.arguments)
            if (a.optional) sent = "withoutUndefined(" + sent + ")";
        functions += "export const " + camel_case(c.name) + " = (" + parameters + "quiet = false) =>\n  call<" +
                     result + ">(" + quoted(c.name) + ", " + sent + ", quiet)\n";
    }
    return types + "}\n\nexport type CommandName = keyof Commands\n\n"
                   "/** Drops the members left undefined, so that they are not sent. */\n"
                   "const withoutUndefined = (args: Record<string, unknown>) =>\n"
                   "  Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined))\n\n"
                   "// One function per command; `quiet` suppresses the error notification.\n" +
           functions;
}

std::string events_section(const Boundary& boundary) {
    std::string out;
    auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& n : names) text += (text.empty() ? "" : " | ") + n;
        return text;
    };
    out += "export type AppEventTopic = " + joined(boundary.topic_enums) + "\n";
    out += "export type AppEvent = " + joined(boundary.families) + "\n\n";

    std::map<std::string, std::vector<std::string>> kinds_by_topic;
    std::vector<std::string> topic_order;
    for (const auto& r : boundary.routes) {
        if (!kinds_by_topic.count(r.topic)) topic_order.push_back(r.topic);
        kinds_by_topic[r.topic].push_back(r.kind);
    }
    out += "/** The kinds each topic carries. */\nexport const eventKinds = {\n";
    for (const auto& t : topic_order) out += "  " + quoted(t) + ": " + string_list(kinds_by_topic[t]) + ",\n";
    out += "} as const satisfies Record<AppEventTopic, readonly AppEvent['kind'][]>\n\n";
    out += "/** The events of each topic. */\nexport type TopicEvents = {\n";
    for (const auto& t : topic_order) {
        std::string kinds;
        for (const auto& k : kinds_by_topic[t]) kinds += (kinds.empty() ? "" : " | ") + quoted(k);
        out += "  " + quoted(t) + ": Extract<AppEvent, { kind: " + kinds + " }>\n";
    }
    out += "}\n\n/** The member that carries each kind's record. */\nexport const eventMembers = {\n";
    for (const auto& r : boundary.routes) out += "  " + quoted(r.kind) + ": " + quoted(r.member) + ",\n";
    out += "} as const satisfies Record<AppEvent['kind'], string>\n\n";

    // The latency paths and marks: where the event bridge stamps each event on arrival.
    std::map<std::string, TypeDescription> carriers;
    std::vector<std::string> marks;
    for (const auto& [identity, named] : boundary.types.entries()) {
        if (!named) continue;
        if (named->latency_record)
            for (const auto& m : named->members) marks.push_back(m.name);
        if (named->shape != Shape::internally_tagged) continue;
        for (const auto& v : named->variants)
            if (!v.content.empty()) carriers.emplace(v.wire, v.content[0].type);
    }
    out += "/** Where each kind keeps its latency record, as a path of members. */\n"
           "export const latencyPaths: Readonly<Partial<Record<AppEvent['kind'], readonly string[]>>> = {\n";
    for (const auto& r : boundary.routes) {
        auto path = latency_path(carriers.at(r.kind), boundary.types);
        if (!path) continue;
        path->insert(path->begin(), r.member);
        out += "  " + quoted(r.kind) + ": " + string_list(*path) + ",\n";
    }
    out += "}\n\n/** The marks of a latency record. */\n";
    out += "export const latencyMarks = " + string_list(marks) + " as const\n";
    return out;
}

std::string errors_section(const Boundary& boundary) {
    return "/** The codes of the error catalogue, which the pages localise. */\n"
           "export const errorCodes = " + string_list(boundary.error_codes) + " as const\n"
           "export type ErrorCode = (typeof errorCodes)[number]\n\n"
           "/** The user actions an error may suggest. */\n"
           "export const errorActions = " + string_list(boundary.error_actions) + " as const\n"
           "export type ErrorAction = (typeof errorActions)[number]\n";
}

}  // namespace

std::string declaration(const NamedTypeDescription& type) {
    std::string out = doc_comment(type.doc, "") + "export type " + type.identity.name + " =";
    switch (type.shape) {
        case Shape::record: {
            if (type.members.empty()) return out + " Record<string, never>\n";
            out += " {\n";
            for (const auto& m : type.members)
                out += doc_comment(m.doc, "  ") + "  " + member_line(m) + "\n";
            return out + "}\n";
        }
        case Shape::alias: return out + " " + ts_type(type.aliased[0]) + "\n";
        case Shape::unit_enumeration:
        case Shape::adjacently_tagged:
        case Shape::internally_tagged: {
            std::vector<std::string> alternatives;
            std::vector<std::string> docs;
            for (const auto& v : type.variants) {
                alternatives.push_back(type.shape == Shape::unit_enumeration ? quoted(v.wire) : variant_object(type, v));
                docs.push_back(v.doc);
            }
            auto text = union_of(alternatives, docs);
            return out + (text.front() == '\n' ? text : " " + text);
        }
    }
    return out + " never\n";
}

std::string page_module(const Boundary& boundary) {
    std::string out =
        "// Written by vk-typegen from the desktop program's command table, event catalogue, record\n"
        "// descriptors and error catalogue. Do not edit: change the program and run vk-typegen again.\n"
        "import { call } from '@/api/call'\n";
    const auto& pending = boundary.types.pending();
    if (!pending.empty()) {
        std::vector<std::string> names(pending.begin(), pending.end());
        out += "import type " + listed(names, '{', '}', true) + " from " + quoted(pending_module) + "\n\n";
        out += "// Records whose description arrives with their service; the pages declare them meanwhile.\n";
        out += "export type " + listed(names, '{', '}', true) + "\n";
    }
    out += "\n/** Any JSON value. */\n"
           "export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue }\n";

    std::map<std::string, std::string> declared;
    for (const auto& [identity, named] : boundary.types.entries()) {
        if (!named) continue;
        auto text = declaration(*named);
        auto [at, inserted] = declared.emplace(identity.name, text);
        if (inserted) out += "\n" + text;
        else if (at->second != text)
            throw std::logic_error("two described types named " + identity.name + " declare different shapes");
    }
    return out + "\n" + commands_section(boundary) + "\n" + events_section(boundary) + "\n" + errors_section(boundary);
}

}  // namespace vk_typegen
