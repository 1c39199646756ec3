#pragma once
// local_password.json in a user's folder: the hash the local sign-in checks that user's
// password against (libsodium's Argon2id string, salt and limits included); never the
// password itself.

#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::infra::persistence::dtos {

struct LocalPasswordFile {
    std::string password_hash;

    friend bool operator==(const LocalPasswordFile&, const LocalPasswordFile&) = default;

    static constexpr std::string_view file_name = "local_password.json";
    static constexpr std::string_view wire_name = "LocalPasswordFile";
    static constexpr auto wire_members() {
        using vozira_shared::json::secret_member, vozira_shared::json::Read;
        using T = LocalPasswordFile;
        return std::tuple{secret_member("password_hash", &T::password_hash, Read::required)};
    }
};

}  // namespace vozira_kelvo::infra::persistence::dtos
