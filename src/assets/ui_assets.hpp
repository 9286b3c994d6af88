#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo::assets {

// One file of the built interface, embedded at build time and Brotli-compressed once for
// every host.
struct UiAsset {
  std::string_view path;    // "/index.html", "/assets/index-abc.js"
  std::string_view mime;    // "text/javascript" for scripts: WebKit skips modules otherwise
  std::string_view brotli;  // the compressed bytes
  std::size_t size;         // bytes once decompressed
};

// False when the build had no interface to embed (npm was missing).
bool ui_available() noexcept;

// The asset at `path` ("/" means "/index.html"), or nullptr.
const UiAsset* find_ui_asset(std::string_view path) noexcept;

// The asset's original bytes.
std::string decompress_ui_asset(const UiAsset& asset);

}  // namespace kalvo::assets
