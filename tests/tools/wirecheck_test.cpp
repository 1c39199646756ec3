// wirecheck as a developer drives it: JSON on stdin, the result or the error on stdout.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Run {
    std::string out;
    int status;
};

Run wirecheck(const std::string& args, const std::string& input) {
    // One input file per test: ctest runs the tests of this file in parallel.
    std::string path = testing::TempDir() + "wirecheck_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    std::ofstream(path, std::ios::binary) << input;
    std::string command = std::string(WIRECHECK_PATH) + " " + args + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    Run run{"", -1};
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}

TEST(Wirecheck, ReadTextWritesTheRecordBackOrTheError) {
    auto ok = wirecheck("read-text PipelineTimestamps", R"({"sent_to_nats_ms":2,"zelk_received_ms":1})");
    EXPECT_EQ(ok.out, "{\"zelk_received_ms\":1,\"sent_to_nats_ms\":2}\n");
    EXPECT_EQ(ok.status, 0);
    auto bad = wirecheck("read-text OrderType", R"("Market")");
    EXPECT_EQ(bad.out.rfind("error: unknown variant `Market`, expected one of `market`", 0), 0u) << bad.out;
    EXPECT_NE(bad.out.find(" at line 1 column 8\n"), std::string::npos);
    EXPECT_EQ(bad.status, 1);
}

TEST(Wirecheck, ReadValueGoesThroughTheJsonValue) {
    auto repeated = wirecheck("read-value PipelineTimestamps", R"({"sent_to_nats_ms":1,"sent_to_nats_ms":2})");
    EXPECT_EQ(repeated.out, "{\"sent_to_nats_ms\":2}\n");
    auto long_array = wirecheck("read-value PipelineTimestamps", "[1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(long_array.out, "error: invalid length 9, expected fewer elements in array\n");
    EXPECT_EQ(long_array.status, 1);
}

TEST(Wirecheck, ToValueSortsKeysAndParseWritesAnyJsonBack) {
    EXPECT_EQ(wirecheck("to-value PipelineTimestamps", R"({"zelk_received_ms":1,"backend_emitted_ms":2})").out,
              "{\"backend_emitted_ms\":2,\"zelk_received_ms\":1}\n");
    EXPECT_EQ(wirecheck("parse", R"( {"b":[1e16,-0],"a":"\u00e9"} )").out, "{\"a\":\"é\",\"b\":[1e16,-0.0]}\n");
    auto bad = wirecheck("parse", "");
    EXPECT_EQ(bad.out, "error: EOF while parsing a value at line 1 column 0\n");
    EXPECT_EQ(bad.status, 1);
}

TEST(Wirecheck, UnknownTypeIsAUsageError) { EXPECT_EQ(wirecheck("read-text NoSuchType", "{}").status, 2); }

}  // namespace
