#include "engine/tree.hpp"

namespace kalvo {

ClassificationNode ClassificationTree::new_node(std::string code) {
  ClassificationNode n;
  n.code = std::move(code);
  return n;
}

ClassificationNode* ClassificationTree::get(std::string_view code) {
  auto it = nodes_.find(code);
  return it == nodes_.end() ? nullptr : &it->second;
}

const ClassificationNode* ClassificationTree::get(std::string_view code) const {
  auto it = nodes_.find(code);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::pair<ClassificationNode&, bool> ClassificationTree::get_or_create(std::string_view code) {
  auto it = nodes_.find(code);
  if (it != nodes_.end()) return {it->second, true};
  std::string key(code);
  auto [ins, _] = nodes_.emplace(key, new_node(key));
  return {ins->second, false};
}

void ClassificationTree::link_to_parent(std::string_view code, char separator) {
  auto pos = code.rfind(separator);
  if (pos == std::string_view::npos) return;
  if (auto* parent = get(code.substr(0, pos))) parent->children.emplace(code);
}

size_t ClassificationTree::ensure_prefixes(std::string_view code, char separator) {
  size_t created = 0;
  std::string prefix;
  size_t start = 0;
  while (start <= code.size()) {
    size_t end = code.find(separator, start);
    if (end == std::string_view::npos) end = code.size();
    auto segment = code.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (!prefix.empty()) prefix += separator;
    prefix.append(segment);
    auto [node, existed] = get_or_create(prefix);
    (void)node;
    if (!existed && prefix != code) ++created;
  }
  return created;
}

}  // namespace kalvo
