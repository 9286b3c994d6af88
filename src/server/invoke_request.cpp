#include "server/invoke_request.hpp"

namespace kalvo::server {

using commands::Json;

std::variant<InvokeRequest, std::string> decode_invoke_request(std::string_view body) {
  Json request;
  try {
    request = Json::parse(body);
  } catch (const Json::parse_error& e) {
    return std::string("invalid request: ") + e.what();
  }
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    return std::string("invalid request: expected an object with a string `cmd`");
  }
  InvokeRequest decoded{request["cmd"].get<std::string>(), Json::object()};
  if (auto it = request.find("args"); it != request.end() && !it->is_null()) {
    decoded.args = std::move(*it);
  }
  return decoded;
}

std::string compact_json(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kalvo::server
