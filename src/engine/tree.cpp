#include "engine/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/app_error.hpp"

namespace kalvo {

std::string_view TextArena::store(std::string_view text) {
  if (text.size() > left_) {
    // A text larger than a block gets a block of its own; the current one stays in use.
    if (text.size() > kBlockBytes / 4) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      return {blocks_.back().get(), text.size()};
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    left_ = kBlockBytes;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view out(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return out;
}

const char* TextArena::store_with_length(std::string_view text) {
  char length[10];
  const size_t n = put_text_length(text.size(), length);
  std::string joined;
  joined.reserve(n + text.size());
  joined.append(length, n).append(text);
  return store(joined).data();
}

void TextArena::clear() noexcept {
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
}

static_assert(sizeof(ClassificationNode) == 48);

ClassificationTree::ClassificationTree(const ClassificationTree& other)
    : nodes_(other.nodes_),
      index_(other.index_),
      links_(other.links_),
      other_parents_(other.other_parents_),
      awaited_(other.awaited_),
      shared_texts_(other.shared_texts_),
      prefix_bytes_(other.prefix_bytes_),
      availability_(other.availability_),
      roots_(other.roots_),
      explicit_order_(other.explicit_order_) {
  // Same ids, same links; only the texts move into this tree's arena.
  for (auto& node : nodes_) {
    node.code_ = own(node.code()).data();
    if (node.has_title()) node.title_ = own(node.title_text()).data();
    if (node.description_) node.description_ = arena_.store_with_length(node.description());
  }
}

ClassificationTree& ClassificationTree::operator=(const ClassificationTree& other) {
  if (this != &other) *this = ClassificationTree(other);
  return *this;
}

// The slot holding `code`, or the free slot where it would go.
size_t ClassificationTree::slot_of(std::string_view code, size_t hash) const noexcept {
  const size_t mask = index_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t at = index_[slot];
    if (at == 0 || nodes_[at - 1].code() == code) return slot;
  }
}

void ClassificationTree::grow_index(size_t min_nodes) {
  size_t slots = 64;
  while (slots < 2 * min_nodes) slots *= 2;
  if (slots <= index_.size()) return;
  index_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (const auto& node : nodes_) {
    size_t slot = TextHash{}(node.code()) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = node.id_ + 1;
  }
}

void ClassificationTree::reserve(size_t n) { grow_index(n); }

uint32_t ClassificationTree::node_text_size(std::string_view text) {
  if (text.size() > UINT32_MAX)
    throw AppError(AppError::Kind::Validation, "texto demasiado longo numa classificação");
  return static_cast<uint32_t>(text.size());
}

void ClassificationTree::clear() noexcept {
  nodes_.clear();
  index_.clear();
  links_.clear();
  other_parents_.clear();
  awaited_.clear();
  arena_.clear();
  shared_texts_.clear();
  prefix_bytes_ = 0;
  availability_.clear();
  roots_.clear();
  explicit_order_ = false;
}

void ClassificationTree::set_availability(const ClassificationNode& node,
                                          Availability availability) {
  if (availability == Availability::Unset && availability_.empty()) return;
  if (availability_.size() <= node.id_) availability_.resize(nodes_.size(), Availability::Unset);
  availability_[node.id_] = availability;
}

void ClassificationTree::add_root(const ClassificationNode& node) {
  explicit_order_ = true;
  roots_.push_back(node.id_);
}

void ClassificationTree::share_texts(std::shared_ptr<const void> owner, const char* begin,
                                     size_t size) {
  if (!owner || !begin || size == 0) return;
  for (const auto& s : shared_texts_)
    if (s.begin == begin && s.size == size) return;
  shared_texts_.push_back({std::move(owner), begin, size});
}

bool ClassificationTree::is_shared(std::string_view text) const noexcept {
  const std::less_equal<const char*> le;
  for (const auto& s : shared_texts_) {
    if (le(s.begin, text.data()) && le(text.data() + text.size(), s.begin + s.size)) return true;
  }
  return false;
}

ClassificationNode* ClassificationTree::get(std::string_view code) {
  return const_cast<ClassificationNode*>(std::as_const(*this).get(code));
}

const ClassificationNode* ClassificationTree::get(std::string_view code) const {
  if (index_.empty()) return nullptr;
  const uint32_t at = index_[slot_of(code, TextHash{}(code))];
  return at == 0 ? nullptr : &nodes_[at - 1];
}

std::pair<ClassificationNode&, bool> ClassificationTree::get_or_create(std::string_view code) {
  if (2 * (nodes_.size() + 1) > index_.size()) grow_index(nodes_.size() + 1);
  const size_t slot = slot_of(code, TextHash{}(code));
  if (const uint32_t at = index_[slot]; at != 0) return {nodes_[at - 1], true};
  if (nodes_.size() >= (uint32_t{1} << 31) - 1)
    throw AppError(AppError::Kind::Validation, "demasiados nós numa classificação");
  ClassificationNode& node = nodes_.emplace_back();
  node.id_ = static_cast<uint32_t>(nodes_.size() - 1);
  node.code_size_ = node_text_size(code);
  node.code_ = own(code).data();
  index_[slot] = node.id_ + 1;
  if (!awaited_.empty()) {
    if (auto it = awaited_.find(code); it != awaited_.end()) {
      const auto parents = std::move(it->second);
      awaited_.erase(it);
      for (uint32_t parent : parents) add_child(nodes_[parent], code);
    }
  }
  return {node, false};
}

void ClassificationTree::set_title(ClassificationNode& node, std::string_view title) {
  node.title_size_ = node_text_size(title);
  node.title_ = own(title).data();
}

void ClassificationTree::set_description(ClassificationNode& node, std::string_view description) {
  node.description_ = description.empty() ? nullptr : arena_.store_with_length(description);
}

bool ClassificationTree::has_child(const ClassificationNode& parent, std::string_view child) const {
  const ClassificationNode* c = get(child);
  if (!c) {
    auto it = awaited_.find(child);
    return it != awaited_.end() &&
           std::find(it->second.begin(), it->second.end(), parent.id_) != it->second.end();
  }
  if (c->first_parent_ == ClassificationNode::kNone) return false;
  if (c->first_parent_ == parent.id_) return true;
  return other_parents_.count((uint64_t{parent.id_} << 32) | c->id_) != 0;
}

bool ClassificationTree::add_child(ClassificationNode& parent, std::string_view child) {
  ClassificationNode* c = get(child);
  if (!c) {
    auto& parents = awaited_.try_emplace(std::string(child)).first->second;
    if (std::find(parents.begin(), parents.end(), parent.id_) != parents.end()) return false;
    parents.push_back(parent.id_);
    if (parent.first_child_ == ClassificationNode::kNone)
      parent.first_child_ = ClassificationNode::kAwaiting;
    return true;
  }
  return link(parent, *c);
}

bool ClassificationTree::link(ClassificationNode& parent, ClassificationNode& child) {
  ClassificationNode* c = &child;
  // Most nodes have one parent: the node remembers it, and only further parents need a set.
  if (c->first_parent_ == ClassificationNode::kNone) {
    c->first_parent_ = parent.id_;
  } else if (c->first_parent_ == parent.id_ ||
             !other_parents_.insert((uint64_t{parent.id_} << 32) | c->id_).second) {
    return false;
  }
  const auto link = static_cast<uint32_t>(links_.size());
  links_.push_back({c->id_, ClassificationNode::kNone});
  if (parent.last_child_ == ClassificationNode::kNone) {
    parent.first_child_ = link;
  } else {
    links_[parent.last_child_].next = link;
  }
  parent.last_child_ = link;
  return true;
}

void ClassificationTree::link_to_parent(std::string_view code, char separator) {
  auto pos = code.rfind(separator);
  if (pos == std::string_view::npos) return;
  if (auto* parent = get(code.substr(0, pos))) add_child(*parent, code);
}

ClassificationNode* ClassificationTree::add_code(std::string_view code, char separator,
                                                 size_t& created) {
  // The fast path of ensure_prefixes, keeping the parent for the link.
  if (const auto last = code.rfind(separator); last != std::string_view::npos && last > 0 &&
                                               last + 1 < code.size() &&
                                               code[last - 1] != separator) {
    if (auto* parent = get(code.substr(0, last)); parent && parent->prefixes_made_) {
      ClassificationNode& node = get_or_create(code).first;
      node.prefixes_made_ = 1;
      link(*parent, node);
      return &node;
    }
  }
  created += ensure_prefixes(code, separator);
  ClassificationNode* node = get(code);
  link_to_parent(code, separator);
  return node;
}

size_t ClassificationTree::ensure_prefixes(std::string_view code, char separator) {
  // Rows mostly come after their parent: when the code's parent has all its prefixes, the
  // code is the only node that can be missing.
  if (const auto last = code.rfind(separator); last != std::string_view::npos && last > 0 &&
                                               last + 1 < code.size() &&
                                               code[last - 1] != separator) {
    if (const auto* parent = get(code.substr(0, last)); parent && parent->prefixes_made_) {
      get_or_create(code).first.prefixes_made_ = 1;
      return 0;
    }
  }
  size_t created = 0;
  // While no segment is empty, each prefix is the code's own leading text; after an empty
  // one (a doubled, leading or trailing separator) it has to be joined here.
  bool contiguous = true;
  std::string joined;
  size_t start = 0;
  while (start <= code.size()) {
    size_t end = code.find(separator, start);
    if (end == std::string_view::npos) end = code.size();
    const auto segment = code.substr(start, end - start);
    if (segment.empty()) {
      if (contiguous) joined.assign(code.substr(0, start == 0 ? 0 : start - 1));
      contiguous = false;
      start = end + 1;
      continue;
    }
    if (!contiguous) {
      if (!joined.empty()) joined += separator;
      joined.append(segment);
    }
    start = end + 1;
    const std::string_view prefix = contiguous ? code.substr(0, end) : std::string_view(joined);
    auto [node, existed] = get_or_create(prefix);
    if (contiguous) node.prefixes_made_ = 1;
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
