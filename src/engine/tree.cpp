#include "engine/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/app_error.hpp"

namespace kalvo {

char* TextArena::allocate(size_t bytes) {
  if (bytes > left_) {
    // A text larger than a block gets a block of its own; the current one stays in use.
    if (bytes > kBlockBytes / 4) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
      return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    left_ = kBlockBytes;
  }
  char* out = free_;
  free_ += bytes;
  left_ -= bytes;
  return out;
}

std::string_view TextArena::store(std::string_view text) {
  char* out = allocate(text.size());
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

const char* TextArena::store_with_length(std::string_view text) {
  char length[10];
  const size_t n = put_text_length(text.size(), length);
  char* const out = allocate(n + text.size());
  std::memcpy(out, length, n);
  if (!text.empty()) std::memcpy(out + n, text.data(), text.size());
  return out;
}

const char* TextArena::store_with_lengths(std::initializer_list<std::string_view> texts) {
  char length[10];
  size_t bytes = 0;
  for (auto text : texts) bytes += put_text_length(text.size(), length) + text.size();
  char* const out = allocate(bytes);
  char* p = out;
  for (auto text : texts) {
    const size_t n = put_text_length(text.size(), length);
    std::memcpy(p, length, n);
    if (!text.empty()) std::memcpy(p + n, text.data(), text.size());
    p += n + text.size();
  }
  return out;
}

void TextArena::clear() noexcept {
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
}

static_assert(sizeof(ClassificationNode) == 32);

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
    node.code_ = own(node.code());
    if (node.texts_) set_texts(node, node.title(), node.description());
  }
}

ClassificationTree& ClassificationTree::operator=(const ClassificationTree& other) {
  if (this != &other) *this = ClassificationTree(other);
  return *this;
}

namespace {

// An index slot holds a node's id + 1 in its low bits and three bits of the code's hash above
// them, so that most probes of other codes end without reading their node and text.
constexpr unsigned kTagShift = 29;
constexpr uint32_t kIdMask = (uint32_t{1} << kTagShift) - 1;
uint32_t tag_of(size_t hash) noexcept {
  return static_cast<uint32_t>(hash >> (sizeof(size_t) * 8 - 3)) << kTagShift;
}

}  // namespace

// The slot holding `code`, or the free slot where it would go.
size_t ClassificationTree::slot_of(std::string_view code, size_t hash) const noexcept {
  static_assert(ClassificationNode::kMaxNodes <= kIdMask);
  const size_t mask = index_.size() - 1;
  const uint32_t tag = tag_of(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t at = index_[slot];
    if (at == 0) return slot;
    if ((at & ~kIdMask) == tag && nodes_[(at & kIdMask) - 1].code_is(code)) return slot;
  }
}

void ClassificationTree::grow_index(size_t min_nodes) {
  size_t slots = 64;
  while (slots < 2 * min_nodes) slots *= 2;
  if (slots <= index_.size()) return;
  index_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (const auto& node : nodes_) {
    const size_t hash = TextHash{}(node.code());
    size_t slot = hash & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = (node.id_ + 1) | tag_of(hash);
  }
}

void ClassificationTree::reserve(size_t n) { grow_index(n); }

void ClassificationTree::check_text_size(std::string_view text) {
  if (text.size() > UINT32_MAX)
    throw AppError(AppError::Kind::Validation, "texto demasiado longo numa classificação");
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

const char* ClassificationTree::shared_with_length(std::string_view text) const noexcept {
  const std::less_equal<const char*> le;
  for (const auto& s : shared_texts_) {
    if (!(le(s.begin, text.data()) && le(text.data() + text.size(), s.begin + s.size))) continue;
    // Any bytes in front that spell the length read back as this text, whatever wrote them.
    char length[10];
    const size_t n = put_text_length(text.size(), length);
    if (static_cast<size_t>(text.data() - s.begin) >= n &&
        std::memcmp(text.data() - n, length, n) == 0)
      return text.data() - n;
  }
  return nullptr;
}

const char* ClassificationTree::own(std::string_view text) {
  if (text.empty()) return "";
  if (const char* shared = shared_with_length(text)) return shared;
  return arena_.store_with_length(text);
}

void ClassificationTree::set_texts(ClassificationNode& node, std::optional<std::string_view> title,
                                   std::string_view description) {
  node.has_title_ = title.has_value();
  node.has_description_ = !description.empty();
  if (!description.empty()) {
    node.texts_ = title ? arena_.store_with_lengths({*title, description})
                        : arena_.store_with_length(description);
  } else {
    node.texts_ = title ? own(*title) : nullptr;
  }
}

ClassificationNode* ClassificationTree::get(std::string_view code) {
  return const_cast<ClassificationNode*>(std::as_const(*this).get(code));
}

const ClassificationNode* ClassificationTree::get(std::string_view code) const {
  if (index_.empty()) return nullptr;
  const uint32_t at = index_[slot_of(code, TextHash{}(code))];
  return at == 0 ? nullptr : &nodes_[(at & kIdMask) - 1];
}

std::pair<ClassificationNode&, bool> ClassificationTree::get_or_create(std::string_view code) {
  if (2 * (nodes_.size() + 1) > index_.size()) grow_index(nodes_.size() + 1);
  const size_t hash = TextHash{}(code);
  const size_t slot = slot_of(code, hash);
  if (const uint32_t at = index_[slot]; at != 0) return {nodes_[(at & kIdMask) - 1], true};
  if (nodes_.size() >= ClassificationNode::kMaxNodes)
    throw AppError(AppError::Kind::Validation, "demasiados nós numa classificação");
  check_text_size(code);
  ClassificationNode& node = nodes_.emplace_back();
  node.id_ = static_cast<uint32_t>(nodes_.size() - 1);
  node.code_ = own(code);
  index_[slot] = (node.id_ + 1) | tag_of(hash);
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
  check_text_size(title);
  if (node.has_description_) return set_texts(node, title, node.description());
  node.texts_ = own(title);
  node.has_title_ = 1;
}

void ClassificationTree::set_description(ClassificationNode& node, std::string_view description) {
  // The title stays where it is: it comes first in texts_.
  if (description.empty() && !node.has_description_) return;
  if (description.empty()) {
    node.has_description_ = 0;
    if (!node.has_title_) node.texts_ = nullptr;
    return;
  }
  set_texts(node, node.title(), description);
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
