#include "updater/release.hpp"

#include <nlohmann/json.hpp>

#include "updater/update_error.hpp"
#include "updater/version.hpp"

namespace kalvo::updater {
namespace {

[[noreturn]] void bad(const std::string& detail) {
  throw UpdateError("Descrição da versão inválida: " + detail);
}

std::string required_text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) bad(std::string("falta o campo '") + key + "'");
  if (!it->is_string() || it->get_ref<const std::string&>().empty())
    bad(std::string("o campo '") + key + "' não é um texto");
  return it->get<std::string>();
}

std::optional<std::string> optional_text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) bad(std::string("o campo '") + key + "' não é um texto");
  return it->get<std::string>();
}

}  // namespace

Release parse_release_description(std::string_view json, std::string_view current_version) {
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded()) bad("não é JSON");
  if (!doc.is_object()) bad("não é um objeto JSON");
  Release r;
  r.version = required_text(doc, "version");
  if (!is_valid_version(r.version)) bad("versão '" + r.version + "' mal formada");
  r.current_version = std::string(current_version);
  r.date = optional_text(doc, "date");
  r.notes = optional_text(doc, "notes");
  r.url = required_text(doc, "url");
  r.signature = required_text(doc, "signature");
  if (auto it = doc.find("size"); it != doc.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<uint64_t>() == 0)
      bad("o campo 'size' não é um número de bytes positivo");
    r.size = it->get<uint64_t>();
  }
  return r;
}

std::string package_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    size_t path = url.find('/', scheme + 3);
    url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
  }
  size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace kalvo::updater
