/*
 * Turns a page request into the bytes and content type of an embedded file. serve first resolves
 * the path against the index of embedded paths, then get decompresses the file on first use and
 * keeps it for later requests. The content type follows the resolved key, not the requested path,
 * so "/orders" answered from "/orders.html" is sent as HTML.
 */
#include "desktop/shell/asset_table.hpp"

#include <glib.h>
#include <zlib.h>

#include <array>
#include <utility>

#include "desktop/shell/shell_log.hpp"

namespace vozira_kelvo::shell {

namespace {

std::optional<std::string> percent_decoded(std::string_view path) {
    // The end pointer is passed because a string_view need not be NUL-terminated. GLib returns
    // null for a malformed escape and for an escaped NUL.
    char* decoded = g_uri_unescape_segment(path.data(), path.data() + path.size(), nullptr);
    if (!decoded) return std::nullopt;
    std::string text(decoded);
    g_free(decoded);
    return text;
}

std::optional<std::string> inflate(const EmbeddedAsset& asset) {
    std::string bytes(asset.size, '\0');
    uLongf size = static_cast<uLongf>(bytes.size());
    // A stream longer than the recorded size fails in uncompress; a shorter one returns Z_OK with
    // a smaller size, so the second test is needed.
    if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size, asset.stored.data(),
                   static_cast<uLong>(asset.stored.size())) != Z_OK ||
        size != bytes.size())
        return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& exists) {
    // Stripped before decoding, so a trailing "%2F" is not removed here.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    auto path = percent_decoded(request_path);
    if (!path) return std::nullopt;
    if (path->empty()) path = "index.html";
    else if (path->starts_with('/')) path->erase(0, 1);
    const std::string base = "/" + *path;
    // "/orders/" tries "/orders", "/orders.html", "/orders/index.html", then the start page, which
    // therefore also answers unknown paths.
    for (std::string candidate : {base, base + ".html", base + "/index.html", std::string("/index.html")})
        if (exists(candidate)) return candidate;
    return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".wav", "audio/wav"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Row order is free, as no listed extension is a suffix of another.
    for (const auto& [extension, type] : types)
        if (path.ends_with(extension)) return type;
    return "application/octet-stream";
}

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets) {
    // Keys and pointers refer into the given assets, which must outlive the table.
    for (const auto& asset : assets) by_path_.emplace(asset.path, &asset);
}

std::shared_ptr<const std::string> AssetTable::get(std::string_view key) {
    if (auto cached = decompressed_.find(key); cached != decompressed_.end()) return cached->second;
    const auto entry = by_path_.find(key);
    if (entry == by_path_.end()) return nullptr;
    auto bytes = inflate(*entry->second);
    if (!bytes) {
        shell_log.error("embedded asset " + std::string(key) + " is damaged");
        return nullptr;
    }
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    // Keyed by the index's own view: `key` may point into a caller's temporary string, as it does
    // when serve calls.
    decompressed_.emplace(entry->first, shared);
    return shared;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) {
    auto key = resolve_asset_key(request_path, [this](std::string_view k) { return by_path_.contains(k); });
    if (!key) return std::nullopt;
    auto bytes = get(*key);
    if (!bytes) return std::nullopt;
    const auto type = content_type_for(*key);
    // Moving the key leaves `type` valid, since it views a string literal.
    return ServedAsset{std::move(*key), type, std::move(bytes)};
}

}  // namespace vozira_kelvo::shell
