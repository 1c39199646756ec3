#pragma once
// The web pages compiled into the program: every file of the built front end, stored
// zlib-compressed under its path ("/index.html", "/assets/..."), and how a page request
// finds its file. Paths are exact and case-sensitive.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vozira_kelvo::shell {

struct EmbeddedAsset {
    std::string_view path;
    std::span<const unsigned char> stored;  // one zlib stream
    std::size_t size;                       // the file's size
};

// Generated from the built front end (embed_assets.py).
std::span<const EmbeddedAsset> embedded_assets();
// The 'sha256-...' sources of the inline scripts of index.html (none when the build has none).
std::span<const std::string_view> inline_script_hashes();

// The key a request path is served from: one trailing "/" removed, percent-escapes
// decoded, then the path, path + ".html", path + "/index.html" and "/index.html", the first
// that `exists`. None when nothing matches, or when the escapes are malformed.
std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& exists);

// The content type a file is served with, by its extension.
std::string_view content_type_for(std::string_view path);

struct ServedAsset {
    std::string key;
    std::string_view content_type;
    std::shared_ptr<const std::string> bytes;
};

class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedAsset> assets);

    // The file for a page request, decompressed; none when nothing matches or the stored
    // stream is damaged. Decompressed files are kept: every window loads the same page script.
    std::optional<ServedAsset> serve(std::string_view request_path);

    // One file by its exact key.
    std::shared_ptr<const std::string> get(std::string_view key);

private:
    std::map<std::string_view, const EmbeddedAsset*, std::less<>> by_path_;
    std::map<std::string_view, std::shared_ptr<const std::string>, std::less<>> decompressed_;
};

}  // namespace vozira_kelvo::shell
