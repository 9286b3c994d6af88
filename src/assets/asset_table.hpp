#pragma once

#include <span>

#include "assets/ui_assets.hpp"

namespace kalvo::assets {

// The generated table of the embedded interface, sorted by path; empty when the build had no
// interface. Defined in the .cpp the packer writes at build time.
std::span<const UiAsset> embedded_ui_assets() noexcept;

}  // namespace kalvo::assets
