#pragma once
// The instrument-metadata records the pages see: the product catalogue's snapshot and the
// contract search's request and results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"

namespace vozira_kelvo::domain::metadata_dm {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;
using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Product;

struct MetadataSnapshot {
    std::vector<Product> products;  // by product key, byte order
    std::uint64_t revision = 0;
    bool loading_complete = true;
    std::optional<EnumMappings> enum_mappings;  // left out when none

    friend bool operator==(const MetadataSnapshot&, const MetadataSnapshot&) = default;

    static constexpr std::string_view wire_name = "MetadataSnapshot";
    static constexpr std::string_view wire_doc = "Centralized broker metadata snapshot used by Zelk and other adapters.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = MetadataSnapshot;
        return std::tuple{member("products", &T::products, Read::required),
                          member("revision", &T::revision, Read::required),
                          member("loading_complete", &T::loading_complete, Read::required),
                          member("enum_mappings", &T::enum_mappings, Read::optional, Write::omitted_when_none)
                              .described_as<EnumMappings>()};
    }
};

// The search's one argument; null and absent are the same for the optional members, and
// the positional form may stop after any of them.
struct ContractSearchRequest {
    std::string query;
    std::optional<std::string> product_code;  // a product key scoping the search
    std::optional<std::uint16_t> limit;       // 100 when none; clamped to 1..500

    friend bool operator==(const ContractSearchRequest&, const ContractSearchRequest&) = default;

    static constexpr std::string_view wire_name = "ContractSearchRequest";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = ContractSearchRequest;
        return std::tuple{member("query", &T::query, Read::required),
                          member("product_code", &T::product_code, Read::defaulted, Write::null_when_none),
                          member("limit", &T::limit, Read::defaulted, Write::null_when_none)};
    }
};

struct ContractSearchItemDto {
    std::string contract_id;   // product key + "\" + contract date
    std::string product_code;  // the whole product key
    std::string contract_date;
    std::optional<std::string> contract_term;
    std::optional<OptionKind> c_p;
    std::optional<double> strike_price;  // none when not finite
    std::optional<std::string> expiry_date;

    friend bool operator==(const ContractSearchItemDto&, const ContractSearchItemDto&) = default;

    static constexpr std::string_view wire_name = "ContractSearchItemDto";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = ContractSearchItemDto;
        constexpr auto opt = Read::optional;
        constexpr auto nul = Write::null_when_none;
        return std::tuple{member("contract_id", &T::contract_id, Read::required),
                          member("product_code", &T::product_code, Read::required),
                          member("contract_date", &T::contract_date, Read::required),
                          member("contract_term", &T::contract_term, opt, nul),
                          member("c_p", &T::c_p, opt, nul),
                          member("strike_price", &T::strike_price, opt, nul),
                          member("expiry_date", &T::expiry_date, opt, nul)};
    }
};

}  // namespace vozira_kelvo::domain::metadata_dm
