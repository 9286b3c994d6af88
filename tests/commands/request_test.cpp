// Decoding one request before any command runs: the shape, the args object, and the caps on
// nesting and length that keep a hostile line from ending the process.
#include <gtest/gtest.h>

#include <string>

#include "commands/request.hpp"

namespace kalvo::commands {
namespace {

std::string nested(size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(DecodeRequest, AcceptsObjectsWithACommandAndAnObjectOfArgs) {
  struct Case {
    std::string text;
    std::string cmd;
    Json args;
  };
  const Case cases[] = {
      {R"({"cmd":"get_sheet_names"})", "get_sheet_names", Json::object()},
      {R"({"cmd":"get_sheet_names","args":null})", "get_sheet_names", Json::object()},
      {R"({"cmd":"load_excel_file","args":{"path":"a.xlsx"}})", "load_excel_file",
       Json{{"path", "a.xlsx"}}},
      // Brackets inside strings are no nesting.
      {R"({"cmd":"x","args":{"t":")" + nested(600) + R"("}})", "x", Json{{"t", nested(600)}}},
      {R"({"cmd":"x","args":{"a":)" + nested(510) + "}}", "x",
       Json{{"a", Json::parse(nested(510))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const Request r = decode_request(c.text);
    EXPECT_FALSE(r.refused()) << r.error;
    EXPECT_EQ(r.cmd, c.cmd);
    EXPECT_EQ(r.args, c.args);
  }
}

TEST(DecodeRequest, RefusesWhatIsNoRequest) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"get_sheet_names","args":[1]})",
       "invalid request: `args` must be an object, not sequence"},
      {R"({"cmd":"get_sheet_names","args":"x"})",
       "invalid request: `args` must be an object, not string \"x\""},
      {R"({"cmd":"get_sheet_names","args":3})",
       "invalid request: `args` must be an object, not integer `3`"},
      {R"({"cmd":"get_sheet_names","args":true})",
       "invalid request: `args` must be an object, not boolean `true`"},
      {R"({"args":{}})", "invalid request: expected an object with a string `cmd`"},
      {R"({"cmd":3})", "invalid request: expected an object with a string `cmd`"},
      {"[]", "invalid request: expected an object with a string `cmd`"},
      {R"({"cmd":"x","args":{"a":)" + nested(511) + "}}",
       "invalid request: arrays and objects nested deeper than 512 levels"},
      {R"({"cmd":"x","args":{"a":)" + nested(200000, '{', '}') + "}}",
       "invalid request: arrays and objects nested deeper than 512 levels"},
      {nested(200000), "invalid request: arrays and objects nested deeper than 512 levels"},
      {std::string(kMaxRequestBytes + 1, ' '),
       "invalid request: a request is longer than 16777216 bytes"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(decode_request(text).error, error);
  }
  const Request bad = decode_request("{\"cmd\":");
  EXPECT_EQ(bad.error.rfind("invalid request: [json.exception.parse_error.101]", 0), 0u)
      << bad.error;
  // The limits and the parse are the same for a host with an envelope of its own.
  EXPECT_EQ(parse_within_limits("{\"cmd\":").error, bad.error);
  EXPECT_EQ(parse_within_limits(nested(513)).error,
            "invalid request: arrays and objects nested deeper than 512 levels");
  EXPECT_EQ(parse_within_limits("[1]").value, Json::parse("[1]"));
}

// What a host whose envelope carries an id can still read of a text refused whole.
TEST(DecodeRequest, AMemberOfARefusedTextIsReadFromTheTopLevelOnly) {
  const std::string deep = nested(100000);
  const std::pair<std::string, Json> cases[] = {
      {R"({"id":7,"args":)" + deep + "}", 7},
      {R"({"args":{"t":")" + std::string(kMaxRequestBytes, 'x') + R"("},"id":"late"})", "late"},
      {R"({"id":-2,"kind":)", -2},
      {R"({"id":1.5,"x":)", 1.5},
      {R"({"args":{"id":4},"kind":)" + deep + "}", nullptr},
      {R"({"id":{"n":1},"kind":)" + deep + "}", nullptr},
      {R"({"kind":)" + deep + R"(,"id":3})", 3},
      {R"({"kind":x,"id":3})", nullptr},  // past the fault
      {"[{\"id\":5}," + deep + "]", nullptr},
      {"not json", nullptr},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(member_of_refused(text, "id"), id);
  }
}

TEST(DecodeRequest, APathKeepsItsNul) {
  EXPECT_TRUE(decode_request(R"({"cmd":"load_excel_file","args":{"path":"in\u0000.xlsx"}})")
                  .args["path"]
                  .get<std::string>()
                  .find('\0') != std::string::npos);
}

}  // namespace
}  // namespace kalvo::commands
