#include "commands/request.hpp"

#include <fmt/format.h>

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

// Reads one top-level member's scalar value and stops there; every other value is passed over
// keeping only the depth, so that neither a deep nor a long text is ever built.
class MemberReader : public nlohmann::json_sax<Json> {
 public:
  explicit MemberReader(std::string_view key) : key_(key) {}
  Json found;

  bool null() override { return value(nullptr); }
  bool boolean(bool b) override { return value(b); }
  bool number_integer(number_integer_t n) override { return value(n); }
  bool number_unsigned(number_unsigned_t n) override { return value(n); }
  bool number_float(number_float_t x, const string_t&) override { return value(x); }
  bool string(string_t& s) override { return value(s); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override { return start(true); }
  bool start_array(std::size_t) override { return start(false); }
  bool key(string_t& k) override {
    at_member_ = depth_ == 1 && k == key_;
    return true;
  }
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool value(Json v) {
    if (at_member_) found = std::move(v);
    return !at_member_;
  }
  // A member whose value is an array or object is none; a top level that is no object has none.
  bool start(bool object) {
    if (at_member_ || (depth_ == 0 && !object)) return false;
    ++depth_;
    return true;
  }

  std::string_view key_;
  std::size_t depth_ = 0;
  bool at_member_ = false;
};

}  // namespace

Json member_of_refused(std::string_view text, std::string_view key) {
  MemberReader reader(key);
  Json::sax_parse(text, &reader);
  return reader.found;
}

Request oversized_request() {
  return refuse(fmt::format("a request is longer than {} bytes", kMaxRequestBytes));
}

Parsed parse_within_limits(std::string_view text) {
  Parsed p;
  if (text.size() > kMaxRequestBytes) {
    p.error = oversized_request().error;
  } else if (nesting_depth(text, kMaxRequestDepth) > kMaxRequestDepth) {
    p.error =
        refuse(fmt::format("arrays and objects nested deeper than {} levels", kMaxRequestDepth))
            .error;
  } else {
    try {
      p.value = Json::parse(text);
    } catch (const Json::parse_error& e) {
      p.error = refuse(e.what()).error;
    }
  }
  return p;
}

Request decode_request(std::string_view text) {
  Parsed parsed = parse_within_limits(text);
  if (parsed.refused()) {
    Request r;
    r.error = std::move(parsed.error);
    return r;
  }
  Json& request = parsed.value;
  auto cmd = request.is_object() ? request.find("cmd") : request.end();
  if (cmd == request.end() || !cmd->is_string())
    return refuse("expected an object with a string `cmd`");
  auto args = request.find("args");
  return make_request(cmd->get<std::string>(), args == request.end() ? Json() : std::move(*args));
}

Request make_request(std::string cmd, Json args) {
  if (!args.is_null() && !args.is_object())
    return refuse(fmt::format("`args` must be an object, not {}", describe_json(args)));
  Request r;
  r.cmd = std::move(cmd);
  r.args = args.is_null() ? Json::object() : std::move(args);
  return r;
}

}  // namespace kalvo::commands
