#include "engine/tree.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/app_error.hpp"

namespace kalvo {

CodeSet::CodeSet(std::initializer_list<std::string_view> codes) {
  for (auto c : codes) insert(c);
}

CodeSet::CodeSet(const CodeSet& other) {
  if (!other.data_) return;
  data_ = std::make_unique<Data>();
  data_->codes = other.data_->codes;
  if (other.data_->index)
    data_->index = std::make_unique<std::vector<uint32_t>>(*other.data_->index);
}

CodeSet& CodeSet::operator=(const CodeSet& other) {
  if (this != &other) *this = CodeSet(other);
  return *this;
}

// The slot holding `code`, or the free slot where it would go.
size_t CodeSet::slot_of(std::string_view code) const {
  const auto& index = *data_->index;
  const auto& codes = data_->codes;
  const size_t mask = index.size() - 1;
  for (size_t slot = TextHash{}(code)&mask;; slot = (slot + 1) & mask) {
    const uint32_t at = index[slot];
    if (at == 0 || codes[at - 1] == code) return slot;
  }
}

void CodeSet::rebuild_index() {
  const auto& codes = data_->codes;
  size_t slots = 32;
  while (slots < 2 * codes.size()) slots *= 2;  // at most half full
  if (!data_->index) data_->index = std::make_unique<std::vector<uint32_t>>();
  data_->index->assign(slots, 0);
  for (size_t i = 0; i < codes.size(); ++i)
    (*data_->index)[slot_of(codes[i])] = static_cast<uint32_t>(i + 1);
}

CodeSet::const_iterator CodeSet::find(std::string_view code) const {
  if (!data_) return end();
  if (!data_->index) return std::find(begin(), end(), code);
  const uint32_t at = (*data_->index)[slot_of(code)];
  return at == 0 ? end() : begin() + (at - 1);
}

std::pair<CodeSet::const_iterator, bool> CodeSet::insert(std::string_view code) {
  if (!data_) data_ = std::make_unique<Data>();
  auto& codes = data_->codes;
  if (!data_->index) {
    auto it = std::find(begin(), end(), code);
    if (it != end()) return {it, false};
    codes.emplace_back(code);
    if (codes.size() >= kIndexed) rebuild_index();
    return {end() - 1, true};
  }
  const size_t slot = slot_of(code);
  if (const uint32_t at = (*data_->index)[slot]; at != 0) return {begin() + (at - 1), false};
  codes.emplace_back(code);
  if (2 * codes.size() > data_->index->size()) {
    rebuild_index();
  } else {
    (*data_->index)[slot] = static_cast<uint32_t>(codes.size());
  }
  return {end() - 1, true};
}

bool operator==(const CodeSet& a, const CodeSet& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&b](const std::string& c) { return b.contains(c); });
}

ClassificationNode ClassificationTree::new_node(std::string code) {
  ClassificationNode n;
  n.code = std::move(code);
  return n;
}

ClassificationTree::ClassificationTree(const ClassificationTree& other)
    : prefix_bytes_(other.prefix_bytes_) {
  nodes_.reserve(other.nodes_.size());
  for (const auto& [code, node] : other.nodes_) {
    auto [it, inserted] = nodes_.try_emplace(code, node);
    (void)inserted;
    it->first.text = it->second.code;  // this tree's copy, not the other tree's node
  }
}

ClassificationTree& ClassificationTree::operator=(const ClassificationTree& other) {
  if (this != &other) *this = ClassificationTree(other);
  return *this;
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
  // One lookup: the key views the caller's text until the node is made, then its own code.
  auto [it, inserted] = nodes_.try_emplace(CodeKey{code});
  if (inserted) {
    it->second.code = std::string(code);
    it->first.text = it->second.code;
  }
  return {it->second, !inserted};
}

void ClassificationTree::link_to_parent(std::string_view code, char separator) {
  auto pos = code.rfind(separator);
  if (pos == std::string_view::npos) return;
  if (auto* parent = get(code.substr(0, pos))) parent->children.insert(code);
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
    if (!existed && prefix != code) {
      ++created;
      prefix_bytes_ += prefix.size();
      if (prefix_bytes_ > kMaxPrefixBytes) {
        throw AppError(AppError::Kind::Validation,
                       fmt::format("código com demasiados níveis: '{}…' (os níveis intermédios "
                                   "passam de {} bytes)",
                                   code.substr(0, 64), kMaxPrefixBytes));
      }
    }
  }
  return created;
}

}  // namespace kalvo
