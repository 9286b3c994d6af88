#include "assets/ui_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

#include "assets/asset_table.hpp"

namespace kalvo::assets {

bool ui_available() noexcept { return find_ui_asset("/index.html") != nullptr; }

const UiAsset* find_ui_asset(std::string_view path) noexcept {
  if (path == "/") path = "/index.html";
  auto table = embedded_ui_assets();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const UiAsset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

std::string decompress_ui_asset(const UiAsset& asset) {
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(asset.brotli.size(),
                                    reinterpret_cast<const uint8_t*>(asset.brotli.data()), &decoded,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    throw std::runtime_error("embedded interface file is damaged: " + std::string(asset.path));
  }
  return out;
}

}  // namespace kalvo::assets
