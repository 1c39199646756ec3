/*
 * Plain records that the codec turns into JSON and back. In each one, wire_members pairs a wire
 * name with a member pointer and with flags for how the member is read and written, and wire_name
 * names the type. The tuple, not the declaration, sets the names and their order on the wire, so a
 * member added to a struct must be added to its tuple too. A GetMetaDataRequest asks for one kind
 * of data; products come back as a run of ProductBatchEvent records, contracts as one map.
 */
#pragma once
// Instrument metadata: products, streamed product batches, contracts grouped by product
// key ("EXCHANGE\product"), and the desktop's request for any of them. Optional members
// are written as null, never left out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"
#include "shared/nats/nats_payload/option_style.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct Product {
    double contract_multiplier = 0;
    std::string exchange_name;
    bool gtc_enabled = false;
    // None means the product has no option style and goes out as null, so a reader can tell it
    // from a style that was set.
    std::optional<option_style::OptionStyle> option_type;
    std::string product_name;
    std::int32_t product_type = 0;  // the broker's own code
    double tick_size = 0;
    std::string underlying_product_name;

    // Compares member by member, the doubles exactly: tick sizes of 0.1 and 0.1000001 make two
    // products differ, and a NaN makes a product unequal to itself.
    friend bool operator==(const Product&, const Product&) = default;

    static constexpr std::string_view wire_name = "Product";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = Product;
        constexpr auto req = Read::required;
        return std::tuple{
            member("contract_multiplier", &T::contract_multiplier, req),
            member("exchange_name", &T::exchange_name, req),
            member("gtc_enabled", &T::gtc_enabled, req),
            member("option_type", &T::option_type, Read::optional, Write::null_when_none),
            member("product_name", &T::product_name, req),
            member("product_type", &T::product_type, req),
            member("tick_size", &T::tick_size, req),
            member("underlying_product_name", &T::underlying_product_name, req),
        };
    }
};

// One batch of a streamed product listing; the last batch says so.
struct ProductBatchEvent {
    // Required even when empty, so a batch with no products that only ends the listing still
    // carries an empty array.
    std::vector<Product> products;
    // A reader gathers batches until this is true: a listing in three batches carries false,
    // false, true. The initial false means that an unmarked batch never passes for the last one.
    bool is_complete = false;

    friend bool operator==(const ProductBatchEvent&, const ProductBatchEvent&) = default;

    static constexpr std::string_view wire_name = "ProductBatchEvent";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = ProductBatchEvent;
        return std::tuple{member("products", &T::products, Read::required),
                          member("is_complete", &T::is_complete, Read::defaulted)};
    }
};

// A contract knows only its date: its product is the key it is filed under.
struct Contract {
    std::string contract_date;
    std::optional<std::string> expiry_date;
    std::optional<option_kind::OptionKind> c_p;
    // None, written as null, is the mark for no strike. Zero is a real value here and compares
    // unequal to none, so test for presence and not for zero.
    std::optional<double> strike_price;
    std::optional<std::string> contract_term;
    // Held here as well as in Product. Nothing in these records keeps the two equal.
    double tick_size = 0;

    friend bool operator==(const Contract&, const Contract&) = default;

    static constexpr std::string_view wire_name = "Contract";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = Contract;
        constexpr auto opt = Read::optional;
        constexpr auto nul = Write::null_when_none;
        return std::tuple{
            member("contract_date", &T::contract_date, Read::required),
            member("expiry_date", &T::expiry_date, opt, nul),
            member("c_p", &T::c_p, opt, nul),
            member("strike_price", &T::strike_price, opt, nul),
            member("contract_term", &T::contract_term, opt, nul),
            member("tick_size", &T::tick_size, Read::required),
        };
    }
};

struct ContractsByProduct {
    // Keep the key when taking a contract out of the map, since the contract alone can't name its
    // product. Iteration follows the sorted keys, not the order of arrival. A key with an empty
    // list is not the same as a missing key: the two maps compare unequal.
    std::map<std::string, std::vector<Contract>> contracts_by_product;  // by product key

    friend bool operator==(const ContractsByProduct&, const ContractsByProduct&) = default;

    static constexpr std::string_view wire_name = "ContractsByProduct";
    static constexpr std::string_view wire_doc = "Contracts grouped by product identifier (e.g. \"SHFE\\\\ag\").";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        return std::tuple{member("contracts_by_product", &ContractsByProduct::contracts_by_product, Read::required)};
    }
};

struct GetMetaDataRequest {
    std::string data_type;             // "product_list", "contract_list" or "enum_mappings"
    // The array travels as a string inside the request, so its quotes are escaped once more: ["a"]
    // is sent as "[\"a\"]" and has to be parsed a second time.
    std::optional<std::string> query;  // a JSON array as text; none asks for everything
    // Required on the wire even when empty. It is listed through secret_member where its
    // neighbours use member; a plain member would drop that mark.
    std::string token;                 // the session token; empty for CQG

    friend bool operator==(const GetMetaDataRequest&, const GetMetaDataRequest&) = default;

    static constexpr std::string_view wire_name = "GetMetaDataRequest";
    static constexpr auto wire_members() {
        using json::member, json::secret_member, json::Read, json::Write;
        using T = GetMetaDataRequest;
        return std::tuple{
            member("data_type", &T::data_type, Read::required),
            member("query", &T::query, Read::optional, Write::null_when_none),
            secret_member("token", &T::token, Read::required),
        };
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
