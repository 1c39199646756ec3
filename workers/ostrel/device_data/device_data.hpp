#pragma once
// The answer to the Zelk back-end's request for the trader's device data: the blob that
// CTP's data-collection library produces, loaded from a file at run time, sent back in
// Base64; and the JSON-lines debug log of every such request.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::device_data {

namespace json = vozira_shared::json;
using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;

enum class DeviceDataKind { CtpSystemInfo, HundsunUfx };
std::string_view debug_name(DeviceDataKind kind);

// The kind an enumeration label names ("ctp" or "ksft": CTP, "ufx": Hundsun), after
// lower-casing ASCII letters and turning every other non-alphanumeric character into "_".
std::optional<DeviceDataKind> resolve_device_data_kind(const std::optional<std::string>& label);

// Where the collection library may come from. Only folders beside the executable and an
// explicitly configured file are searched; folders of the working directory only when
// development paths are on: whoever controls the working directory would otherwise
// choose the code the worker runs.
struct LibrarySearch {
    std::optional<std::filesystem::path> executable_folder;
    std::optional<std::filesystem::path> working_folder;
    std::optional<std::filesystem::path> configured_file;  // VOZIRA_DEVICE_COLLECT_LIB
    bool development_paths = false;                        // VOZIRA_DEV_PATHS=1

    static LibrarySearch from_process();
};

// The first library file found; candidates that others could have planted (writable by
// group or others, or owned by another user than this one or root) are skipped.
std::optional<std::filesystem::path> find_collect_library(const LibrarySearch& search);

// "data_keys", "has_data", "request_guid", "top_level_keys" of a request message.
json::JsonObject request_debug_fields(const json::JsonValue& message);

// The answer message for a device-data request, or an ApiError DV0001 to DV0008. Runs
// the library on the calling thread. `mappings` are the back-end's current ones, if any.
Result<json::JsonValue, ApiError> build_device_data_response_with_enum_lookup(
    const json::JsonValue& message, const std::optional<EnumMappings>& mappings,
    const LibrarySearch& search = LibrarySearch::from_process());

// Appends one record ({"event","fields","timestamp_ms"}) to the debug log; a failure is
// only logged.
void append_device_data_debug_log(std::string_view event, json::JsonObject fields);

// The router's part: logs "received", builds the answer, queues it on the live Zelk
// session ("queued_response") or logs "failed" and returns the error.
Result<std::monostate, ApiError> answer_device_data_request(const json::JsonValue& message,
                                                            const std::optional<EnumMappings>& mappings);

}  // namespace ostrel::device_data
