#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tree.hpp"

namespace kalvo {

// A stored tree as the document lays it out, for a page that shows it a level at a time and
// searches it: each node's children in the order the document writes them, the number of
// items beneath each node, and where the document first writes each node. Nodes are named by
// their position in the tree's nodes(), which stays valid for as long as that tree lives.
//
// Every node is placed once, where the document first writes it: a node that several nodes
// list as a child is counted under the first of them only, and a child that lies on its own
// path (a loop of parents) adds nothing. For a tree in which each node has one parent at most,
// which is what the SECClasS and WBS conversions make, the counts are the document's.
class TreeOutline {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit TreeOutline(const ClassificationTree& tree);
  TreeOutline(const TreeOutline&) = delete;
  TreeOutline& operator=(const TreeOutline&) = delete;

  // The top-level items, in the document's order.
  std::span<const uint32_t> top_level() const noexcept { return top_; }
  // The node's children that are nodes of the tree, in the document's order; the node itself
  // is left out when it lists itself.
  std::span<const uint32_t> children(uint32_t node) const noexcept {
    return std::span<const uint32_t>(child_nodes_)
        .subspan(child_begin_[node], child_begin_[node + 1] - child_begin_[node]);
  }
  // Items beneath the node where the document first writes it.
  uint32_t descendants(uint32_t node) const noexcept { return descendants_[node]; }
  // Whether the document writes the node at all (it is reachable from a top-level item).
  bool written(uint32_t node) const noexcept { return node < rank_.size() && rank_[node] != kNone; }
  // The nodes above the node where the document first writes it, top-level first.
  std::vector<uint32_t> ancestors(uint32_t node) const;
  // Nodes of the tree, and of them the ones the document writes.
  size_t node_count() const noexcept { return rank_.size(); }
  size_t written_count() const noexcept { return order_.size(); }

  struct Matches {
    std::vector<uint32_t> nodes;  // at most the limit asked for, in the document's order
    size_t total = 0;             // every written node that matches
  };
  // The written nodes whose code or title holds every word of `query`, accents and case
  // folded (fold_for_search). A query without words matches nothing. The folded texts are
  // made at the first search, so a page that only browses never pays for them.
  Matches search(const ClassificationTree& tree, std::string_view query, size_t limit) const;

 private:
  void fold(const ClassificationTree& tree) const;

  std::vector<uint32_t> top_;
  std::vector<uint32_t> child_begin_;  // node count + 1 offsets into child_nodes_
  std::vector<uint32_t> child_nodes_;
  std::vector<uint32_t> descendants_;
  std::vector<uint32_t> parent_;  // where first written; kNone at the top or when not written
  std::vector<uint32_t> rank_;    // position in order_, kNone when not written
  std::vector<uint32_t> order_;   // written nodes, in the order first written

  // Code, a separator and title of each node of order_, folded, one line each; a line's
  // start is at folded_begin_[rank].
  mutable std::once_flag folded_once_;
  mutable std::string folded_;
  mutable std::vector<size_t> folded_begin_;
};

}  // namespace kalvo
