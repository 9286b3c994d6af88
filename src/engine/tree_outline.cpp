#include "engine/tree_outline.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "engine/natural_order.hpp"

namespace kalvo {
namespace {

bool is_top_level(std::string_view code) noexcept {
  return code.find_first_of("_.") == std::string_view::npos;
}

// Line breaks and the separator between code and title cannot be in a search word.
constexpr char kRecordEnd = '\n';
constexpr char kFieldSeparator = '\x01';

std::vector<std::string_view> words_of(const std::string& folded) {
  std::vector<std::string_view> words;
  const std::string_view s(folded);
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    size_t end = i;
    while (end < s.size() && static_cast<unsigned char>(s[end]) > ' ') ++end;
    if (end > i) words.push_back(s.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

TreeOutline::TreeOutline(const ClassificationTree& tree) {
  const auto& nodes = tree.nodes();
  const size_t n = nodes.size();
  child_begin_.resize(n + 1);
  std::vector<const ClassificationNode*> kids;
  auto natural = [](const ClassificationNode* a, const ClassificationNode* b) {
    return compare_natural(a->code(), b->code()) < 0;
  };
  for (size_t i = 0; i < n; ++i) {
    child_begin_[i] = static_cast<uint32_t>(child_nodes_.size());
    kids.clear();
    for (const ClassificationNode& child : tree.children(nodes[i])) {
      if (&child != &nodes[i]) kids.push_back(&child);
    }
    // Children mostly come in order already, as the document writer also counts on; an
    // explicit tree keeps the order they were given in.
    if (!tree.explicit_order() &&
        std::adjacent_find(kids.begin(), kids.end(), [](const auto* a, const auto* b) {
          return compare_natural(a->code(), b->code()) >= 0;
        }) != kids.end()) {
      std::sort(kids.begin(), kids.end(), natural);
    }
    for (const auto* k : kids) child_nodes_.push_back(static_cast<uint32_t>(tree.index_of(*k)));
    if (!tree.explicit_order() && is_top_level(nodes[i].code()))
      top_.push_back(static_cast<uint32_t>(i));
  }
  child_begin_[n] = static_cast<uint32_t>(child_nodes_.size());
  if (tree.explicit_order()) {
    top_ = tree.roots();
  } else {
    std::sort(top_.begin(), top_.end(), [&](uint32_t a, uint32_t b) {
      return top_level_less(nodes[a].code(), nodes[b].code());
    });
  }

  // Depth-first in the document's order, with a stack of its own: a chain of a million
  // parents costs no call stack.
  descendants_.assign(n, 0);
  parent_.assign(n, kNone);
  rank_.assign(n, kNone);
  order_.reserve(n);
  struct Frame {
    uint32_t node;
    uint32_t next;  // into child_nodes_
  };
  std::vector<Frame> stack;
  for (uint32_t top : top_) {
    if (rank_[top] != kNone) continue;  // already written as some node's child
    rank_[top] = static_cast<uint32_t>(order_.size());
    order_.push_back(top);
    stack.push_back({top, child_begin_[top]});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == child_begin_[f.node + 1]) {
        descendants_[f.node] = static_cast<uint32_t>(order_.size() - rank_[f.node] - 1);
        stack.pop_back();
        continue;
      }
      const uint32_t child = child_nodes_[f.next++];
      if (rank_[child] != kNone) continue;
      rank_[child] = static_cast<uint32_t>(order_.size());
      parent_[child] = f.node;
      order_.push_back(child);
      stack.push_back({child, child_begin_[child]});  // `f` is not used past this point
    }
  }
}

std::vector<uint32_t> TreeOutline::ancestors(uint32_t node) const {
  std::vector<uint32_t> out;
  for (uint32_t p = parent_[node]; p != kNone; p = parent_[p]) out.push_back(p);
  std::reverse(out.begin(), out.end());
  return out;
}

void TreeOutline::fold(const ClassificationTree& tree) const {
  const auto& nodes = tree.nodes();
  folded_begin_.reserve(order_.size() + 1);
  for (uint32_t node : order_) {
    folded_begin_.push_back(folded_.size());
    const ClassificationNode& n = nodes[node];
    folded_ += text::fold_for_search(n.code());
    folded_ += kFieldSeparator;
    if (n.has_title()) folded_ += text::fold_for_search(n.name());
    folded_ += kRecordEnd;
  }
  folded_begin_.push_back(folded_.size());
  // Control characters of a title never match a word, which holds none.
  for (char& c : folded_) {
    if (static_cast<unsigned char>(c) < ' ' && c != kRecordEnd && c != kFieldSeparator) c = ' ';
  }
}

TreeOutline::Matches TreeOutline::search(const ClassificationTree& tree, std::string_view query,
                                         size_t limit) const {
  std::call_once(folded_once_, [&] { fold(tree); });
  Matches out;
  const std::string folded_query = text::fold_for_search(query);
  const std::vector<std::string_view> words = words_of(folded_query);
  if (words.empty()) return out;
  // The longest word is looked for through the whole text at once; the lines it is found in
  // are then checked for the other words.
  const auto longest = std::max_element(words.begin(), words.end(),
                                        [](auto a, auto b) { return a.size() < b.size(); });
  const std::string_view all(folded_);
  size_t at = 0;
  while ((at = all.find(*longest, at)) != std::string_view::npos) {
    const auto line_end_it = std::upper_bound(folded_begin_.begin(), folded_begin_.end(), at);
    const size_t rank = static_cast<size_t>(line_end_it - folded_begin_.begin()) - 1;
    const std::string_view line =
        all.substr(folded_begin_[rank], folded_begin_[rank + 1] - folded_begin_[rank]);
    const bool every = std::all_of(words.begin(), words.end(), [&](std::string_view w) {
      return line.find(w) != std::string_view::npos;
    });
    if (every) {
      ++out.total;
      if (out.nodes.size() < limit) out.nodes.push_back(order_[rank]);
    }
    at = folded_begin_[rank + 1];  // one match per line
  }
  return out;
}

}  // namespace kalvo
