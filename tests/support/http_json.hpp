#pragma once
// One HTTP exchange with JSON in and out on a loopback port: how the tests drive the
// simulators' control ports (and the Zelk simulator's REST side).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vk_test {

// `body` null sends no body with GET and "{}" otherwise; `token` non-empty is sent as
// "Authorization: JWT <token>". Throws on a status other than 200.
nlohmann::json http_json_exchange(std::uint16_t port, const std::string& method, const std::string& path,
                                  const nlohmann::json& body = nullptr, const std::string& token = "");

}  // namespace vk_test
