// Used only while the build has no embedded asset table: the desktop window then shows a
// notice, and `velmo-kalvo --ui DIR` serves a folder.
#include "assets/ui_assets.hpp"

namespace kalvo::assets {

bool ui_available() noexcept { return false; }
const UiAsset* find_ui_asset(std::string_view) noexcept { return nullptr; }
std::string decompress_ui_asset(const UiAsset&) { return {}; }

}  // namespace kalvo::assets
