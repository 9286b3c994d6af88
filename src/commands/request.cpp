#include "commands/request.hpp"

#include <fmt/format.h>

#include "base/path_check.hpp"
#include "commands/args.hpp"

namespace kalvo::commands {
namespace {

Request refuse(std::string why) {
  Request r;
  r.error = "invalid request: " + why;
  return r;
}

// The deepest nesting of arrays and objects in the text, counted before parsing so that a
// deep document is never built; stops counting once past `limit`.
size_t nesting_depth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Request oversized_request() {
  return refuse(fmt::format("a request is longer than {} bytes", kMaxRequestBytes));
}

Request decode_request(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return oversized_request();
  if (nesting_depth(text, kMaxRequestDepth) > kMaxRequestDepth)
    return refuse(fmt::format("arrays and objects nested deeper than {} levels", kMaxRequestDepth));
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return refuse(e.what());
  }
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return refuse("expected an object with a string `cmd`");
  Request r;
  r.cmd = parsed["cmd"].get<std::string>();
  r.args = Json::object();
  if (auto it = parsed.find("args"); it != parsed.end() && !it->is_null()) {
    if (!it->is_object())
      return refuse(fmt::format("`args` must be an object, not {}", describe_json(*it)));
    r.args = std::move(*it);
  }
  return r;
}

bool path_argument_has_nul(const Json& args) {
  if (!args.is_object()) return false;
  auto it = args.find("path");
  return it != args.end() && it->is_string() && path_has_nul(it->get_ref<const std::string&>());
}

Json refusal_answer(const Request& refused) {
  Json j = Json::object();
  j["err"] = refused.error;
  return j;
}

}  // namespace kalvo::commands
