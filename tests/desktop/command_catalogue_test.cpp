// The program's command table against the catalogue written down apart from it: a renamed
// key, a wrong mode, a changed result or a missing command fails here. Also the argument
// decoders of the catalogue's own request records.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/api/register.hpp"
#include "desktop/domain/broker_dm/broker_connection_requests.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/describe.hpp"
#include "tests/desktop/command_catalogue_table.hpp"

namespace {

using namespace vozira_kelvo;
namespace describe = vozira_shared::json::describe;

// A registered command in the catalogue's notation.
vk_test::CatalogueEntry as_listed(const api::Command& command) {
    // The set lives only as long as this call. It is passed to the description of the result and
    // of every argument, and just the notation texts are kept in the entry.
    describe::TypeDescriptionSet set;
    vk_test::CatalogueEntry entry{std::string(command.name), command.synchronous(), {},
                                  describe::notation(command.result(set))};
    // Arguments keep their declared order, so the vector comparison in the first test also fails
    // when two of them change places. One that may be left out ends in ", optional".
    for (const auto& argument : command.arguments)
        entry.arguments.push_back(std::string(argument.key) + ": " + describe::notation(argument.type(set)) +
                                  (argument.optional ? ", optional" : ""));
    return entry;
}

TEST(CommandCatalogue, EveryCommandHasTheCataloguesModeArgumentsAndResult) {
    std::map<std::string, vk_test::CatalogueEntry> registered;
    // A name that came twice would be kept once, since emplace leaves the first entry in place,
    // and the map would then be smaller than the command table.
    for (const auto& command : api::program_commands()) registered.emplace(command.name, as_listed(command));
    // The loop below looks only from the catalogue to the program. Equal sizes close the other
    // direction: with distinct names in the catalogue, an additional command makes this fail.
    ASSERT_EQ(registered.size(), vk_test::command_catalogue().size());
    for (const auto& expected : vk_test::command_catalogue()) {
        auto found = registered.find(expected.name);
        // Has to stop the test, because the iterator is dereferenced next.
        ASSERT_NE(found, registered.end()) << expected.name;
        const auto& actual = found->second;
        EXPECT_EQ(actual.synchronous, expected.synchronous) << expected.name;
        EXPECT_EQ(actual.arguments, expected.arguments) << expected.name;
        EXPECT_EQ(actual.result, expected.result) << expected.name;
    }
}

TEST(CommandCatalogue, HoldsSeventyFourCommandsOfWhichTwentySynchronous) {
    const auto& table = vk_test::command_catalogue();
    EXPECT_EQ(table.size(), 74u);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& e) { return e.synchronous; }), 20);
}

// The decoder of a request record as the dispatcher runs it: the failure text, or "".
template <class T>
std::string decode_failure(std::string_view text) {
    auto value = vozira_shared::json::parse(text);
    EXPECT_TRUE(value) << text;
    auto decoded = vozira_shared::json::read_value<T>(*value);
    // The empty text stands for success, so comparing with "" checks that the record was decoded.
    return decoded ? "" : decoded.error().full_text();
}

TEST(CommandCatalogue, BrokerConnectionRequestsDecodeAsTheCatalogueSays) {
    using Create = domain::broker_dm::BrokerConnectionCreateRequest;
    // The members come without their braces, so that a case can put others before or after them.
    const std::string complete = R"("adapter_kind":"cqg","display_name":"Desk","broker_username":"u",)"
                                 R"("broker_password":"p","environment":"demo")";
    EXPECT_EQ(decode_failure<Create>("{" + complete + "}"), "");
    // A null endpoint passes like one left out, and an unknown member is skipped.
    EXPECT_EQ(decode_failure<Create>("{" + complete + R"(,"api_endpoint":null,"extra":1})"), "");
    // The endpoint comes first here, which shows that the order of members does not matter.
    EXPECT_EQ(decode_failure<Create>(R"({"api_endpoint":{"ip":"h","port":1},)" + complete + "}"), "");
    // Only the environment is left out, so it is the one named.
    EXPECT_EQ(decode_failure<Create>(
                  R"({"adapter_kind":"cqg","display_name":"Desk","broker_username":"u","broker_password":"p"})"),
              "missing field `environment`");
    EXPECT_EQ(decode_failure<domain::broker_dm::BrokerConnectionIdRequest>("{}"), "missing field `connection_id`");
}

TEST(CommandCatalogue, APasswordOfTheWrongTypeIsNeverEchoed) {
    auto failure = decode_failure<domain::broker_dm::BrokerConnectionCredentialsUpdateRequest>(
        R"({"connection_id":"c","broker_password":123456789})");
    // Without this check the search below would also pass on a successful decode, whose text is
    // empty.
    EXPECT_NE(failure, "");
    EXPECT_EQ(failure.find("123456789"), std::string::npos) << failure;
}

}  // namespace
