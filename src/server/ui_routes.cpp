#include "server/ui_routes.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string_view>

#include "assets/mime_types.hpp"
#include "assets/ui_assets.hpp"
#include "server/path_inside.hpp"
#include "server/request_checks.hpp"

namespace kalvo::server {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> kIndexPaths = {"/",    "/welcome",       "/secclass",
                                                         "/wbs", "/personalizado", "/export"};

std::string_view file_path_for(std::string_view url_path) {
  for (auto p : kIndexPaths) {
    if (p == url_path) return "/index.html";
  }
  return url_path;
}

HttpResponse not_found() {
  HttpResponse res;
  res.status = 404;
  res.set_content("Não encontrado", "text/plain; charset=utf-8");
  return res;
}

HttpResponse serve_embedded(const HttpRequest& req) {
  const assets::UiAsset* asset = assets::find_ui_asset(file_path_for(req.path));
  if (!asset) return not_found();
  HttpResponse res;
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Vary", "Accept-Encoding");
  if (accepts_brotli(req.header_value("Accept-Encoding"))) {
    res.set_header("Content-Encoding", "br");
    res.set_header("Content-Type", std::string(asset->mime));
    res.static_body = asset->brotli;
  } else {
    res.set_content(assets::decompress_ui_asset(*asset), asset->mime);
  }
  return res;
}

// Development: the Vite build folder, nothing outside it.
HttpResponse serve_folder(const fs::path& root, const HttpRequest& req) {
  std::string_view path = file_path_for(req.path);
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return not_found();
  }
  for (const auto& part : fs::path(std::string(path))) {
    if (part == "..") return not_found();
  }
  auto inside = resolve_inside(root, root / fs::path(std::string(path)).relative_path());
  std::error_code ec;
  if (!inside || !fs::is_regular_file(*inside, ec)) return not_found();
  std::ifstream in(*inside, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in && !in.eof()) return not_found();
  HttpResponse res;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::move(body), assets::mime_type_for(inside->string()));
  return res;
}

}  // namespace

HttpResponse ui_response(const std::optional<fs::path>& folder, const HttpRequest& request) {
  return folder ? serve_folder(*folder, request) : serve_embedded(request);
}

}  // namespace kalvo::server
