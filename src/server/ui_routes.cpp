#include "server/ui_routes.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "assets/mime_types.hpp"
#include "assets/ui_assets.hpp"
#include "server/path_inside.hpp"
#include "server/request_checks.hpp"

namespace kalvo::server {
namespace {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

constexpr std::array<std::string_view, 6> kIndexPaths = {"/",    "/welcome",       "/secclass",
                                                         "/wbs", "/personalizado", "/export"};

std::string_view file_path_for(std::string_view url_path) {
  for (auto p : kIndexPaths) {
    if (p == url_path) return "/index.html";
  }
  return url_path;
}

void not_found(Response& res) {
  res.status = 404;
  res.set_content("Não encontrado", "text/plain; charset=utf-8");
}

// `bytes` must outlive the answer: the table's static data, or kept alive by `owner`.
void send_bytes(Response& res, std::string_view bytes, std::string_view mime,
                std::shared_ptr<const std::string> owner = nullptr) {
  res.set_content_provider(bytes.size(), std::string(mime),
                           [bytes, owner](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset,
                                               std::min(length, bytes.size() - offset));
                           });
}

void send_bytes(Response& res, std::shared_ptr<const std::string> body, std::string_view mime) {
  std::string_view bytes = *body;
  send_bytes(res, bytes, mime, std::move(body));
}

void serve_embedded(const Request& req, Response& res) {
  const assets::UiAsset* asset = assets::find_ui_asset(file_path_for(req.path));
  if (!asset) return not_found(res);
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Vary", "Accept-Encoding");
  if (accepts_brotli(req.get_header_value("Accept-Encoding"))) {
    res.set_header("Content-Encoding", "br");
    // A provider keeps the library from compressing the bytes a second time.
    std::string_view bytes = asset->brotli;
    res.set_content_provider(bytes.size(), std::string(asset->mime),
                             [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(bytes.data() + offset,
                                                 std::min(length, bytes.size() - offset));
                             });
  } else {
    res.set_content(assets::decompress_ui_asset(*asset), std::string(asset->mime));
  }
}

// Development: the Vite build folder, nothing outside it.
void serve_folder(const fs::path& root, const Request& req, Response& res) {
  std::string_view path = file_path_for(req.path);
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return not_found(res);
  }
  for (const auto& part : fs::path(std::string(path))) {
    if (part == "..") return not_found(res);
  }
  auto inside = resolve_inside(root, root / fs::path(std::string(path)).relative_path());
  std::error_code ec;
  if (!inside || !fs::is_regular_file(*inside, ec)) return not_found(res);
  std::ifstream in(*inside, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in && !in.eof()) return not_found(res);
  res.set_header("Cache-Control", "no-cache");
  send_bytes(res, std::make_shared<const std::string>(std::move(body)),
             assets::mime_type_for(inside->string()));
}

}  // namespace

void add_ui_routes(httplib::Server& server, std::optional<fs::path> folder) {
  if (folder) {
    server.Get(".*", [root = *folder](const Request& req, Response& res) {
      serve_folder(root, req, res);
    });
  } else {
    server.Get(".*", serve_embedded);
  }
}

}  // namespace kalvo::server
