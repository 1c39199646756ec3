// wirecheck as a developer drives it: JSON on stdin, the result or the error on stdout.

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/wirecheck_run.hpp"

namespace {

// The input names its fields in the opposite order to the output, so the match shows that the
// record's own field order decides.
TEST(Wirecheck, ReadTextWritesTheRecordBackOrTheError) {
    auto ok = wirecheck("read-text PipelineTimestamps", R"({"sent_to_nats_ms":2,"zelk_received_ms":1})");
    EXPECT_EQ(ok.out, "{\"zelk_received_ms\":1,\"sent_to_nats_ms\":2}\n");
    EXPECT_EQ(ok.status, 0);
    auto bad = wirecheck("read-text OrderType", R"("Market")");
    // rfind at position 0 tests for a prefix, which leaves the rest of the variant list free. The
    // quoted word is 8 characters long, hence column 8.
    EXPECT_EQ(bad.out.rfind("error: unknown variant `Market`, expected one of `market`", 0), 0u) << bad.out;
    EXPECT_NE(bad.out.find(" at line 1 column 8\n"), std::string::npos);
    EXPECT_EQ(bad.status, 1);
}

TEST(Wirecheck, ReadValueGoesThroughTheJsonValue) {
    // The JSON value keeps one entry per key, so the later 2 has replaced the 1 before the record
    // is read.
    auto repeated = wirecheck("read-value PipelineTimestamps", R"({"sent_to_nats_ms":1,"sent_to_nats_ms":2})");
    EXPECT_EQ(repeated.out, "{\"sent_to_nats_ms\":2}\n");
    auto long_array = wirecheck("read-value PipelineTimestamps", "[1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(long_array.out, "error: invalid length 9, expected fewer elements in array\n");
    EXPECT_EQ(long_array.status, 1);
}

TEST(Wirecheck, ToValueSortsKeysAndParseWritesAnyJsonBack) {
    EXPECT_EQ(wirecheck("to-value PipelineTimestamps", R"({"zelk_received_ms":1,"backend_emitted_ms":2})").out,
              "{\"backend_emitted_ms\":2,\"zelk_received_ms\":1}\n");
    // Rewriting turns -0 into -0.0 and the escape into the letter itself, while 1e16 keeps its
    // exponent.
    EXPECT_EQ(wirecheck("parse", R"( {"b":[1e16,-0],"a":"\u00e9"} )").out, "{\"a\":\"é\",\"b\":[1e16,-0.0]}\n");
    auto bad = wirecheck("parse", "");
    EXPECT_EQ(bad.out, "error: EOF while parsing a value at line 1 column 0\n");
    EXPECT_EQ(bad.status, 1);
}

// Status 2 marks a wrong call, as against 1 for input that does not read.
TEST(Wirecheck, UnknownTypeIsAUsageError) { EXPECT_EQ(wirecheck("read-text NoSuchType", "{}").status, 2); }

}  // namespace
