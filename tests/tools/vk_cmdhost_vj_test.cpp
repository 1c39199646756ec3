// vk-cmdhost in mode `vj` on a bus of its own, with a real keychain: a local sign-in, a
// saved CQG connection pointed at the simulated CQG WebAPI server, and its connect through
// the real worker, as a trader's screens drive them: accounts and round trip, the products
// in the metadata, a contract list answered by the worker, a failed product load asked
// again, and the connection failed once the simulator closes it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/temp_folder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/cqg_sim.hpp"
#include "tests/support/eventually.hpp"
#include "tests/tools/cmdhost_resources.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class CmdhostVj : public ::testing::Test {
protected:
    void SetUp() override {
        const auto resources = vk_test::resources_with_real_worker(temp);
        std::vector<vk_test::EnvChange> env{{"VOZIRA_KELVO_RESOURCE_DIR", resources.string()},
                                            {"VOZIRA_KELVO_MODE", "vj"},
                                            {"XDG_CONFIG_HOME", (temp.path() / "config").string()},
                                            {"XDG_DATA_HOME", (temp.path() / "data").string()},
                                            {"NO_COLOR", "1"}};
        for (const char* cleared : {"VOZIRA_KELVO_TENANT", "VOZIRA_NATS_URL", "VOZIRA_NATS_TOKEN",
                                    "VOZIRA_NATS_SERVER_NAME", "VOZIRA_NATS_CA"})
            env.push_back({cleared, std::nullopt});
        tool = std::make_unique<vk_test::ChildProcess>(VK_CMDHOST_PATH, std::vector<std::string>{"--own-bus"}, env,
                                                       std::string(), true);
    }

    // The answer line to one call (event lines passed over), parsed.
    json call(const std::string& cmd, const json& args = nullptr) {
        json line{{"cmd", cmd}};
        if (!args.is_null()) line["args"] = args;
        if (!tool->write_input(line.dump() + "\n")) return "not sent";
        while (auto answer = tool->read_output_line(90s))
            if (!answer->starts_with(R"({"event":)")) return json::parse(*answer);
        return "no answer";
    }
    json result_of(const std::string& cmd, const json& args = nullptr) {
        auto answer = call(cmd, args);
        EXPECT_TRUE(answer.contains("resolve")) << cmd << ": " << answer;
        return answer.contains("resolve") ? answer.at("resolve").at("result") : json();
    }
    json by_id(const std::string& connection_id) { return {{"req", {{"connection_id", connection_id}}}}; }

    json connection(const std::string& connection_id) {
        for (const auto& record : result_of("list_broker_connections"))
            if (record.at("connection_id") == connection_id) return record;
        return nullptr;
    }

    static std::vector<std::string> keys_of(const json& products) {
        std::vector<std::string> keys;
        for (const auto& p : products)
            keys.push_back(p.at("exchange_name").get<std::string>() + "\\" + p.at("product_name").get<std::string>());
        return keys;
    }

    vk_test::CqgSim sim;
    vk_test::TempFolder temp;
    std::unique_ptr<vk_test::ChildProcess> tool;
};

TEST_F(CmdhostVj, ConnectsASavedCqgConnectionThroughTheRealWorkerAndServesItsProductsAndContracts) {
    ASSERT_EQ(result_of("login", {{"request", {{"username", "alice"}, {"password", "local"}}}}).at("username"), "alice");
    const json created = result_of(
        "create_broker_connection",
        {{"req",
          {{"adapter_kind", "cqg"}, {"display_name", "Sim"}, {"broker_username", "trader"},
           {"broker_password", "sim-pass"}, {"api_endpoint", {{"ip", "ws://127.0.0.1"}, {"port", sim.port()}}},
           {"environment", "demo"}}}});
    const std::string id = created.at("connection_id");

    // A worker still starting on a loaded machine refuses as not ready; a trader would retry.
    json answer = call("connect_broker_connection", by_id(id));
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         answer.contains("reject") && answer.at("reject").value("errorCode", "") == "MD0001" &&
         std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        answer = call("connect_broker_connection", by_id(id));
    }
    ASSERT_TRUE(answer.contains("resolve")) << answer;
    const auto connected = answer.at("resolve").at("result");
    EXPECT_EQ(connected.at("status"), "connected") << connected;
    EXPECT_EQ(connected.at("discovered_accounts"), json({"SIM-ACC-1", "SIM-ACC-2"}));
    EXPECT_TRUE(connected.at("rtt_ms").is_number_unsigned()) << connected;
    const std::vector<std::string> demo{"CME\\ES", "CME\\NQ", "NYMEX\\CL"};
    EXPECT_EQ(keys_of(result_of("get_metadata_snapshot").at("products")), demo);
    EXPECT_EQ(keys_of(result_of("get_broker_connection_products", by_id(id))), demo);
    const auto lists = result_of("get_contract_list", {{"products", {"CME\\ES"}}});
    std::vector<std::string> months;
    for (const auto& contract : lists.at("contracts_by_product").at("CME\\ES"))
        months.push_back(contract.at("contract_date"));
    EXPECT_EQ(months, (std::vector<std::string>{"202703", "202706", "202709", "202712"})) << lists;

    // A product load that fails fails the connect, and the next snapshot asks again.
    EXPECT_EQ(result_of("disconnect_broker_connection", by_id(id)).at("status"), "disconnected");
    EXPECT_TRUE(result_of("get_metadata_snapshot").at("products").empty());
    const json offline{{"server_msg", {{"user_messages", json::array({{{"text", "metadata offline"}}})}}}};
    sim.script({{"metadata_answers", {{"categories", json::array({offline})}}}});
    const auto refused = call("connect_broker_connection", by_id(id));
    ASSERT_TRUE(refused.contains("reject")) << refused;
    EXPECT_EQ(refused.at("reject").at("errorMsg"), "metadata offline");
    EXPECT_EQ(connection(id).at("status"), "connected");
    sim.script({{"metadata_answers", json::object()}});
    EXPECT_EQ(keys_of(result_of("get_metadata_snapshot").at("products")), demo);

    // The simulator closes the session: the connection shows failed.
    sim.send({{{"close", {{"code", 1001}, {"reason", "maintenance"}}}}});
    EXPECT_TRUE(vk_test::eventually([&] { return connection(id).at("status") == "failed"; }, 30s))
        << connection(id);

    tool->close_input();
    const auto done = tool->finish(60s);
    EXPECT_EQ(done.exit_status, 0) << done.err.substr(done.err.size() - std::min<std::size_t>(done.err.size(), 8000));
    EXPECT_EQ(done.err.find("sim-pass"), std::string::npos) << "the broker password reached the log";
}

}  // namespace
