#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kalvo {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using CodeSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

struct ClassificationNode {
  std::string code;
  std::optional<std::string> title;
  std::string description;
  CodeSet children;  // no order; the writer sorts
};

// Nodes keyed by code; children are referenced by code, so the tree moves as one value.
class ClassificationTree {
 public:
  using Map = std::unordered_map<std::string, ClassificationNode, TextHash, std::equal_to<>>;

  static ClassificationNode new_node(std::string code);

  size_t size() const noexcept { return nodes_.size(); }
  bool empty() const noexcept { return nodes_.empty(); }
  bool contains(std::string_view code) const { return nodes_.find(code) != nodes_.end(); }
  ClassificationNode* get(std::string_view code);
  const ClassificationNode* get(std::string_view code) const;
  // Returns the node and whether it existed before.
  std::pair<ClassificationNode&, bool> get_or_create(std::string_view code);

  // Adds `code` to the children of the node named by the text before its last separator,
  // when that node exists; otherwise nothing happens.
  void link_to_parent(std::string_view code, char separator);
  // Creates every leading run of the code's non-empty segments; returns how many of the
  // created nodes differ from `code` itself.
  size_t ensure_prefixes(std::string_view code, char separator);

  const Map& nodes() const noexcept { return nodes_; }
  void reserve(size_t n) { nodes_.reserve(n); }
  void clear() noexcept { nodes_.clear(); }

 private:
  Map nodes_;
};

}  // namespace kalvo
