#include "shell/ui_source.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "assets/mime_types.hpp"
#include "assets/ui_assets.hpp"

namespace kalvo::shell {
namespace {

std::string_view strip_query(std::string_view path) {
  auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

std::string_view normalised(std::string_view path) {
  path = strip_query(path);
  if (path.empty() || path == "/" || is_page_path(path)) return "/index.html";
  return path;
}

// The relative path below the folder, or nullopt for anything that could climb out of it.
std::optional<std::filesystem::path> inside_folder(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::filesystem::path relative(std::string(path.substr(1)));
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  return relative;
}

}  // namespace

bool is_page_path(std::string_view request_path) {
  static constexpr std::array<std::string_view, 5> kPages = {"/welcome", "/secclass", "/wbs",
                                                             "/personalizado", "/export"};
  request_path = strip_query(request_path);
  for (auto page : kPages) {
    if (request_path == page) return true;
  }
  return false;
}

UiSource UiSource::embedded() { return UiSource{}; }

UiSource UiSource::folder(std::filesystem::path root) {
  UiSource source;
  source.folder_ = std::move(root);
  return source;
}

bool UiSource::available() const {
  if (folder_) return std::filesystem::is_regular_file(*folder_ / "index.html");
  return assets::ui_available();
}

std::optional<UiFile> UiSource::find(std::string_view request_path) const {
  std::string_view path = normalised(request_path);
  if (!folder_) {
    const assets::UiAsset* asset = assets::find_ui_asset(path);
    if (!asset) return std::nullopt;
    return UiFile{assets::decompress_ui_asset(*asset), std::string(asset->mime)};
  }
  auto relative = inside_folder(path);
  if (!relative) return std::nullopt;
  std::filesystem::path file = *folder_ / *relative;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return UiFile{std::move(bytes).str(), std::string(assets::mime_type_for(file.string()))};
}

std::string UiSource::describe() const {
  return folder_ ? "folder " + folder_->string() : std::string("embedded interface");
}

}  // namespace kalvo::shell
