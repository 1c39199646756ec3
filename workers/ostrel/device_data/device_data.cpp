/*
 * Answers a back-end request for device data by running a native collection library and sending
 * its output back as base64 in a JSON message. The request's type number is looked up in the
 * enumeration mappings to get a label, the label gives a kind, and only then is a library searched
 * for, loaded and called. The answer goes out over the session's command bus. Each stage adds a
 * JSON line to a debug log file, and trouble with that log does not change the result of the
 * request.
 */
#include "workers/ostrel/device_data/device_data.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace ostrel::device_data {

namespace {

namespace fs = std::filesystem;
using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel::device_data";
constexpr std::string_view request_event = "server:request_device_data";
constexpr std::size_t buffer_size = 4096;

// The order is the priority: within one object, the earliest name listed here that is present is
// used.
constexpr std::array<std::string_view, 12> type_members = {
    "response_device_data_type", "request_device_data_type", "requested_device_data_type",
    "responseDeviceDataType",    "requestDeviceDataType",    "requestedDeviceDataType",
    "ResponseDeviceDataType",    "RequestDeviceDataType",    "RequestedDeviceDataType",
    "device_data_type",          "deviceDataType",           "DeviceDataType"};
constexpr std::array<std::string_view, 5> id_members = {"request_id", "requestId", "requestID", "RequestId",
                                                        "RequestID"};
// Linux builds of the library export these names; the others are those of other
// platforms' builds.
constexpr std::array<std::string_view, 2> library_files = {"libLinuxDataCollect.so", "LinuxDataCollect.so"};
// The middle two are the C++ mangled form of `CTP_GetSystemInfo(char*, int&)`: 17 is the name's
// length, `Pc` the char pointer and `Ri` the int reference. This is the signature that collect()
// calls through.
constexpr std::array<const char*, 4> entry_points = {"CTP_GetSystemInfo", "_Z17CTP_GetSystemInfoPcRi",
                                                     "__Z17CTP_GetSystemInfoPcRi", "_CTP_GetSystemInfo"};
// The desktop program's folder in a development checkout.
constexpr std::string_view development_folder = "desktop";

// The device-data codes have no catalogue row: the message is always the one given here.
ApiError device_error(std::string_view code, std::string message) {
    return ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(code))
        .with_msg(std::move(message))
        .with_key(std::string(code));
}

const json::JsonObject* object_of(const json::JsonValue& v) { return v.get_if<json::JsonObject>(); }

// The first of `names` that the message's "data" object, then the message, has.
template <std::size_t N>
std::optional<std::pair<std::string_view, const json::JsonValue*>> first_member(
    const json::JsonValue& message, const std::array<std::string_view, N>& names) {
    // The returned pointer refers into `message`, which must outlive it. The place counts before
    // the name: `deviceDataType` inside "data" is taken ahead of `response_device_data_type` at
    // the top. The first name present ends the search even if its value is unusable, and the
    // caller then refuses the request.
    const auto* top = object_of(message);
    if (!top) return std::nullopt;
    std::vector<const json::JsonObject*> places;
    if (const auto* data = top->find("data"); data && object_of(*data)) places.push_back(object_of(*data));
    places.push_back(top);
    for (const auto* place : places) {
        for (auto name : names) {
            if (const auto* value = place->find(name)) return std::pair{name, value};
        }
    }
    return std::nullopt;
}

// The number a text of an optional sign and decimal digits only stands for.
std::optional<std::int64_t> number_text(std::string_view text) {
    std::string digits;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // from_chars accepts a minus sign but no plus, so '-' is carried over and '+' dropped:
        // "+7" is parsed as "7". A sign alone leaves no digits and gives nothing.
        if (text.front() == '-') digits = "-";
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    digits += text;
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc{}) return std::nullopt;  // out of range
    return number;
}

// A whole number in [low, high]: a JSON integer, or a text of an optional sign and
// decimal digits with white space around it. Fractions and exponents are not whole.
std::optional<std::int64_t> whole_number(const json::JsonValue& v, std::int64_t low, std::int64_t high) {
    std::optional<std::int64_t> number;
    if (const auto* i = v.get_if<std::int64_t>()) number = *i;
    // An unsigned value above `high` leaves the number empty instead of being cast, which could
    // turn it negative. `high` itself must not be negative, or its own cast would admit huge
    // values.
    if (const auto* u = v.get_if<std::uint64_t>(); u && *u <= static_cast<std::uint64_t>(high)) {
        number = static_cast<std::int64_t>(*u);
    }
    if (const auto* s = v.get_if<std::string>()) number = number_text(vozira_shared::utils::trim_white_space(*s));
    if (!number || *number < low || *number > high) return std::nullopt;
    return number;
}

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters for every three bytes begun, then a terminating zero
    // that its return value leaves out. Five bytes need 4 * 2 + 1 = 9 characters of room, and the
    // resize below cuts the text to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Loading a library runs its code inside the worker, so a candidate must be a regular file, owned
// by the worker's effective user or by root, with no write permission for group or others. stat
// follows links, so it is the link's target that is judged.
bool trusted_file(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

std::optional<fs::path> own_executable_folder() {
    std::error_code ec;
    // On failure the folder is simply absent, and find_collect_library and debug_log_file go on
    // without it.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

std::optional<fs::path> own_working_folder() {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

// The library's collected bytes, or the error of the step that failed.
Result<std::string, ApiError> collect(const fs::path& library) {
    // Lazy binding leaves function symbols unresolved until they are first called, and RTLD_LOCAL
    // keeps the library's names from serving libraries loaded later.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which must not be appended to a string; hence the fallback
        // text.
        const char* why = ::dlerror();
        return device_error("DV0002", "failed to load CTP device collection library '" + library.string() + "': " +
                                          (why ? why : "dlopen failed, but system did not report the error"));
    }
    // Unloads the library on every return below. The collected bytes are copied into a std::string
    // first, so nothing returned points into the library.
    struct Unload {
        void* handle;
        ~Unload() { ::dlclose(handle); }
    } unload{handle};
    using Entry = int (*)(char*, int&);
    Entry entry = nullptr;
    for (const char* name : entry_points) {
        if (void* symbol = ::dlsym(handle, name)) {
            entry = reinterpret_cast<Entry>(symbol);
            break;
        }
    }
    if (!entry) return device_error("DV0004", "CTP device collection function CTP_GetSystemInfo not found in native library");
    std::array<char, buffer_size> buffer{};
    // The length goes in as the buffer's capacity and is read back as the number of bytes
    // collected.
    int length = static_cast<int>(buffer_size);
    int status = entry(buffer.data(), length);
    // The length is checked before anything is read by it: only 1 to 4096 fits the buffer. This
    // comes ahead of the status, so a non-zero status with a usable length is just logged and the
    // bytes are still returned.
    if (length < 1 || length > static_cast<int>(buffer_size)) {
        return device_error("DV0003", "CTP device collection returned invalid length " + std::to_string(length) +
                                          " with code " + std::to_string(status));
    }
    if (status != 0) {
        log(LogLevel::warn, log_target, "CTP device collection completed with partial/error bitmask",
            {{"code", std::to_string(status)}, {"len", std::to_string(length)}});
    }
    // The explicit length keeps zero bytes that lie inside the data.
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

json::JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? json::JsonValue(*text) : json::JsonValue();
}

std::optional<std::string> request_guid(const json::JsonValue& message) {
    if (const auto* top = object_of(message)) {
        if (const auto* guid = top->find("request_guid"); guid && guid->get_if<std::string>()) {
            return *guid->get_if<std::string>();
        }
    }
    return std::nullopt;
}

fs::path debug_log_file() {
    // A configured path is used as it stands. Otherwise the log lies beside the executable or,
    // when that folder is unknown, in the working folder.
    if (const char* configured = std::getenv("VOZIRA_ZELK_DEVICE_DATA_LOG")) return configured;
    constexpr std::string_view name = "zelk-device-data.log";
    if (auto folder = own_executable_folder()) return *folder / name;
    return fs::path(name);
}

std::int64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0 rather than a negative time.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

std::string_view debug_name(DeviceDataKind kind) {
    return kind == DeviceDataKind::CtpSystemInfo ? "CtpSystemInfo" : "HundsunUfx";
}

std::optional<DeviceDataKind> resolve_device_data_kind(const std::optional<std::string>& label) {
    if (!label) return std::nullopt;
    std::string normal;
    // Capitals become small letters and any other character outside 0-9 and a-z becomes '_'. The
    // whole label must then match: "CTP" is accepted, while "ctp-2" becomes "ctp_2" and gives
    // nothing.
    for (char c : *label) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        normal += keep ? c : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
    }
    if (normal == "ctp" || normal == "ksft") return DeviceDataKind::CtpSystemInfo;
    if (normal == "ufx") return DeviceDataKind::HundsunUfx;
    return std::nullopt;
}

LibrarySearch LibrarySearch::from_process() {
    LibrarySearch search{own_executable_folder(), own_working_folder(), std::nullopt, false};
    if (const char* file = std::getenv("VOZIRA_DEVICE_COLLECT_LIB")) search.configured_file = file;
    // Only the exact text "1" turns the development folders on.
    if (const char* dev = std::getenv("VOZIRA_DEV_PATHS")) search.development_paths = std::string_view(dev) == "1";
    return search;
}

std::optional<fs::path> find_collect_library(const LibrarySearch& search) {
    // A configured file that fails the check is not an error: the search carries on with the
    // folders.
    if (search.configured_file && trusted_file(*search.configured_file)) return search.configured_file;
    std::vector<fs::path> folders;
    if (const auto& exe = search.executable_folder) {
        // The order decides which copy is used. For an executable in `/opt/app/bin` these are that
        // folder, its `resources`, its `resources/bin`, and then `/opt/app`.
        folders.insert(folders.end(), {*exe, *exe / "resources", *exe / "resources" / "bin", exe->parent_path()});
    }
    // The working folder counts only with development paths on, so the place the worker was
    // started from does not otherwise decide which library is loaded.
    if (const auto& cwd = search.working_folder; cwd && search.development_paths) {
        folders.insert(folders.end(), {*cwd, *cwd / "resources", *cwd / "resources" / "bin",
                                       *cwd / development_folder / "resources", *cwd / development_folder / "bin"});
    }
    for (const auto& folder : folders) {
        for (auto name : library_files) {
            if (trusted_file(folder / name)) return folder / name;
        }
    }
    return std::nullopt;
}

json::JsonObject request_debug_fields(const json::JsonValue& message) {
    // Records which members the message has, not what they hold, except for request_guid. If
    // "data" is present but no object, has_data is true and data_keys stays empty.
    json::JsonArray data_keys, top_keys;
    bool has_data = false;
    if (const auto* top = object_of(message)) {
        for (const auto& member : *top) top_keys.emplace_back(member.key);  // kept sorted by key
        if (const auto* data = top->find("data")) {
            has_data = true;
            if (const auto* object = object_of(*data)) {
                for (const auto& member : *object) data_keys.emplace_back(member.key);
            }
        }
    }
    json::JsonObject fields;
    fields.insert_or_assign("data_keys", std::move(data_keys));
    fields.insert_or_assign("has_data", has_data);
    fields.insert_or_assign("request_guid", text_or_null(request_guid(message)));
    fields.insert_or_assign("top_level_keys", std::move(top_keys));
    return fields;
}

// Returns the error of the first step that fails. The cheap checks of type, id and kind come
// first, so a request that cannot be served never causes a library to be loaded.
Result<json::JsonValue, ApiError> build_device_data_response_with_enum_lookup(
    const json::JsonValue& message, const std::optional<EnumMappings>& mappings, const LibrarySearch& search) {
    constexpr auto int32_min = std::numeric_limits<std::int32_t>::min();
    constexpr auto int32_max = std::numeric_limits<std::int32_t>::max();
    auto type_member = first_member(message, type_members);
    // A type that is present but no whole number, or outside 32 bits, ends in the same DV0006
    // error as a missing one.
    auto type = type_member ? whole_number(*type_member->second, int32_min, int32_max) : std::nullopt;
    if (!type) return device_error("DV0006", "ZELK device-data request missing device-data type");
    auto id_member = first_member(message, id_members);
    auto id = id_member ? whole_number(*id_member->second, std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max())
                        : std::nullopt;
    if (!id) return device_error("DV0007", "ZELK device-data request missing request_id");

    std::optional<std::string> label;
    if (mappings) {
        const auto& table = mappings->server_request_device_data_type;
        // The table is keyed by the number as text. whole_number has already normalised the input,
        // so 3, "+3" and " 03 " all look up "3". Without mappings, or without a row, the label
        // stays empty and the request ends in DV0005.
        if (auto found = table.find(std::to_string(*type)); found != table.end()) label = found->second;
    }
    auto kind = resolve_device_data_kind(label);
    if (!kind) return device_error("DV0005", "unsupported ZELK requested device data type " + std::to_string(*type));
    if (*kind == DeviceDataKind::HundsunUfx) return device_error("DV0008", "Hundsun UFX device collection is not implemented");

    auto library = find_collect_library(search);
    if (!library) {
        return device_error("DV0001", "CTP device collection library not found; set VOZIRA_DEVICE_COLLECT_LIB to "
                                      "WinDataCollect.dll/MacDataCollect/LinuxDataCollect.so");
    }
    auto bytes = collect(*library);
    if (!bytes) return std::move(bytes).error();

    json::JsonObject collected;
    // The log gets the size of the data, not the data, along with the member names under which the
    // type and id were found.
    collected.insert_or_assign("device_data_bytes", static_cast<std::uint64_t>(bytes->size()));
    collected.insert_or_assign("device_data_kind", std::string(debug_name(*kind)));
    collected.insert_or_assign("enum_label", text_or_null(label));
    collected.insert_or_assign("request_id", *id);
    collected.insert_or_assign("request_id_source", std::string(id_member->first));
    collected.insert_or_assign("request_type_source", std::string(type_member->first));
    collected.insert_or_assign("response_device_data_type", *type);
    append_device_data_debug_log("collected", std::move(collected));

    json::JsonObject data;
    data.insert_or_assign("request_id", *id);
    data.insert_or_assign("response_device_data", base64(*bytes));
    data.insert_or_assign("response_device_data_type", *type);
    json::JsonObject answer;
    answer.insert_or_assign("data", std::move(data));
    answer.insert_or_assign("event", std::string(request_event));
    // The request's own guid is echoed so that the reply can be matched to it; a new one is used
    // when the request has none or it is not a string.
    answer.insert_or_assign("request_guid", request_guid(message).value_or(vozira_shared::nats::new_request_id()));
    return json::JsonValue(std::move(answer));
}

// Writes one JSON object per line. A failure at any step is kept as text and ends in a single
// warning, so callers have nothing to handle.
void append_device_data_debug_log(std::string_view event, json::JsonObject fields) {
    json::JsonObject record;
    record.insert_or_assign("event", std::string(event));
    record.insert_or_assign("fields", std::move(fields));
    record.insert_or_assign("timestamp_ms", now_ms());
    std::string line = json::write_text(json::JsonValue(std::move(record))) + "\n";

    fs::path file = debug_log_file();
    std::string failure;
    // A bare file name has no parent, so there is no folder to create.
    if (file.has_parent_path()) {
        auto created = vozira_shared::utils::create_missing_private_folders(file.parent_path());
        if (!created) failure = created.error();
    }
    // Owner-writable only: the log is nobody else's to change. A link in its place is
    // refused, not followed: it would have the worker append to a file of someone's choice.
    int fd = !failure.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // errno is read only when open was tried; after a folder failure the earlier text is kept.
    if (fd < 0 && failure.empty()) failure = file.string() + ": " + std::generic_category().message(errno);
    if (fd >= 0) {
        // The line goes out in one write on a descriptor opened for appending, so it lands at the
        // file's end. A short write counts as a failure too.
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            failure = std::generic_category().message(errno);
        }
        ::close(fd);
    }
    if (!failure.empty()) log(LogLevel::warn, log_target, "failed to write ZELK device-data debug log", {{"error", failure}});
}

Result<std::monostate, ApiError> answer_device_data_request(const json::JsonValue& message,
                                                            const std::optional<EnumMappings>& mappings) {
    // Logged before any checking, so that a request refused later still leaves a record of its
    // shape.
    append_device_data_debug_log("received", request_debug_fields(message));
    auto answer = build_device_data_response_with_enum_lookup(message, mappings);
    if (!answer) {
        auto fields = request_debug_fields(message);
        fields.insert_or_assign("error_code", answer.error().error_code);
        fields.insert_or_assign("error_key", text_or_null(answer.error().error_key));
        fields.insert_or_assign("error_msg", answer.error().error_msg);
        append_device_data_debug_log("failed", std::move(fields));
        return std::move(answer).error();
    }
    // The record below is written only if the bus takes the text; the function returns success
    // either way.
    if (state::send_ws_command(json::write_text(*answer))) {
        // These lookups go without null checks because a successful build always sets "data",
        // "request_guid" and the members read here. Keep them in step with the builder when its
        // answer changes.
        const auto& data = *object_of(*object_of(*answer)->find("data"));
        json::JsonObject fields;
        fields.insert_or_assign("has_payload", data.find("response_device_data")->get_if<std::string>() != nullptr);
        fields.insert_or_assign("request_guid", *object_of(*answer)->find("request_guid"));
        fields.insert_or_assign("request_id", *data.find("request_id"));
        fields.insert_or_assign("response_device_data_type", *data.find("response_device_data_type"));
        append_device_data_debug_log("queued_response", std::move(fields));
    }
    return std::monostate{};
}

}  // namespace ostrel::device_data
