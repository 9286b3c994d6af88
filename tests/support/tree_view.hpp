#pragma once

#include <set>
#include <string>
#include <string_view>

#include "engine/tree.hpp"

namespace kalvo::test {

using Codes = std::set<std::string>;

// The codes of a node's children, for comparing without regard to order; empty for a code
// without a node.
inline Codes child_codes(const ClassificationTree& tree, std::string_view code) {
  Codes out;
  if (const auto* node = tree.get(code)) {
    for (const auto& child : tree.children(*node)) out.emplace(child.code());
  }
  return out;
}

}  // namespace kalvo::test
