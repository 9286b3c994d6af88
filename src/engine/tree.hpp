#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/text_hash.hpp"
#include "engine/stable_vector.hpp"
#include "parsers/text_length.hpp"

namespace kalvo {

// Whether a class applies to model elements or to zones, as Archicad says it in an item's
// "Availability"; Unset when the input gives none (the item then has no such element).
enum class Availability : uint8_t { Unset, ModelElement, Zone, None };

// As Archicad writes it; empty for Unset.
constexpr std::string_view availability_name(Availability availability) noexcept {
  switch (availability) {
    case Availability::ModelElement:
      return "ModelElement";
    case Availability::Zone:
      return "Zone";
    case Availability::None:
      return "None";
    case Availability::Unset:
      break;
  }
  return {};
}

// Texts of one tree, appended to blocks that never move: views into it live as long as the
// arena. A tree of a million nodes would otherwise spend more on string headers and heap
// blocks than on its texts.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;

  std::string_view store(std::string_view text);
  // The text behind its length (text_length.hpp); returns where the length begins.
  const char* store_with_length(std::string_view text);
  // The texts one after another, each behind its length; returns where the first begins.
  const char* store_with_lengths(std::initializer_list<std::string_view> texts);
  void clear() noexcept;

 private:
  // `bytes` of room that never moves.
  char* allocate(size_t bytes);

  static constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t left_ = 0;
};

// A node's texts are views into its tree's arena; they change only through the tree.
class ClassificationNode {
 public:
  std::string_view code() const noexcept { return text_at(code_); }
  bool has_title() const noexcept { return has_title_ != 0; }
  // Absent and empty differ: an empty title is written as an empty name.
  std::optional<std::string_view> title() const noexcept {
    return has_title() ? std::optional<std::string_view>(title_text()) : std::nullopt;
  }
  // What the document names the item: its title, or its code when it has none.
  std::string_view name() const noexcept { return has_title() ? title_text() : code(); }
  std::string_view description() const noexcept {
    if (!has_description_) return {};
    if (!has_title_) return text_at(texts_);
    const std::string_view title = title_text();
    return text_at(title.data() + title.size());
  }
  // True also when every child listed is a code without a node (yet): the document then has
  // an empty Children element.
  bool has_children() const noexcept { return first_child_ != kNone; }

 private:
  friend class ClassificationTree;
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kAwaiting = UINT32_MAX - 1;  // first_child_: only awaited codes
  static constexpr uint32_t kMaxNodes = (uint32_t{1} << 29) - 1;  // ids fit id_

  // Inlined into every caller: the document's writer reads each node's texts in its hot loop.
  [[gnu::always_inline]] static std::string_view text_at(const char* length) noexcept {
    // Most texts are under 128 bytes: their length is one byte.
    if (const auto first = static_cast<unsigned char>(*length); first < 0x80)
      return {length + 1, first};
    size_t len;
    const char* p = get_text_length(length, len);
    return {p, len};
  }
  std::string_view title_text() const noexcept { return text_at(texts_); }
  // code() == code, for the index's probes: a code under 128 bytes has a one-byte length.
  bool code_is(std::string_view code) const noexcept {
    if (code.size() >= 0x80) return this->code() == code;
    return static_cast<unsigned char>(*code_) == code.size() &&
           std::memcmp(code_ + 1, code.data(), code.size()) == 0;
  }

  // 32 bytes: a million-row table keeps a million nodes. Each text is kept behind its length
  // (text_length.hpp), in the tree's arena or in shared workbook text where its length
  // already stands in front of it, so a pointer is all a node holds of it. The title and
  // the description (few nodes have one) share a pointer: the title's text, then the
  // description's, as the flags say.
  const char* code_ = "";  // "" is the length 0
  const char* texts_ = nullptr;
  uint32_t first_child_ = kNone;  // links into the tree's child list
  uint32_t last_child_ = kNone;
  uint32_t first_parent_ = kNone;  // the first node this one was made a child of
  uint32_t id_ : 29 = 0;
  // Every leading run of its segments has a node: made by ensure_prefixes.
  uint32_t prefixes_made_ : 1 = 0;
  uint32_t has_title_ : 1 = 0;
  uint32_t has_description_ : 1 = 0;
};

// Nodes keyed by code. Children are other nodes of the tree, kept in the order they were
// added (the writer sorts); a node may be the child of several nodes, and of itself, so the
// children relation may have cycles. Nodes never move while the tree lives, so references to
// them stay valid as nodes are added.
class ClassificationTree {
 public:
  ClassificationTree() = default;
  ClassificationTree(const ClassificationTree& other);
  ClassificationTree(ClassificationTree&&) noexcept = default;
  ClassificationTree& operator=(const ClassificationTree& other);
  ClassificationTree& operator=(ClassificationTree&&) noexcept = default;
  ~ClassificationTree() = default;

  size_t size() const noexcept { return nodes_.size(); }
  bool empty() const noexcept { return nodes_.empty(); }
  bool contains(std::string_view code) const { return get(code) != nullptr; }
  ClassificationNode* get(std::string_view code);
  const ClassificationNode* get(std::string_view code) const;
  // Returns the node and whether it existed before.
  std::pair<ClassificationNode&, bool> get_or_create(std::string_view code);

  void set_title(ClassificationNode& node, std::string_view title);
  void set_description(ClassificationNode& node, std::string_view description);
  // Kept beside the nodes, and only once some node has one: most trees have none.
  void set_availability(const ClassificationNode& node, Availability availability);
  Availability availability(const ClassificationNode& node) const noexcept {
    const size_t i = node.id_;
    return i < availability_.size() ? availability_[i] : Availability::Unset;
  }

  // An explicit tree (a custom workbook that says its structure): its top-level items are
  // the roots given, in the order given, and every node's children keep the order they were
  // added in. Otherwise the top level follows the codes and children are written in natural
  // order.
  void add_root(const ClassificationNode& node);
  bool explicit_order() const noexcept { return explicit_order_; }
  void set_explicit_order() noexcept { explicit_order_ = true; }
  // Positions in nodes() of the roots, in order.
  const std::vector<uint32_t>& roots() const noexcept { return roots_; }

  // Makes the node named `child` a child of `parent`, once. A code without a node is listed
  // too, and becomes a child when a node of that code is made. Returns whether it was new.
  bool add_child(ClassificationNode& parent, std::string_view child);
  bool has_child(const ClassificationNode& parent, std::string_view child) const;

  // Adds `code` to the children of the node named by the text before its last separator,
  // when that node exists; otherwise nothing happens.
  void link_to_parent(std::string_view code, char separator);
  // Creates every leading run of the code's non-empty segments; returns how many of the
  // created nodes differ from `code` itself. The nodes it makes for one tree hold at most
  // kMaxPrefixBytes of codes, else AppError(Validation): a code of n levels makes n codes as
  // long as n, so a single cell of dots could otherwise ask for terabytes.
  size_t ensure_prefixes(std::string_view code, char separator);
  // ensure_prefixes, then link_to_parent, in fewer lookups when the code's parent already
  // has all its prefixes (rows mostly come after their parent). Adds the created count to
  // `created`; returns the code's node, or nullptr when it has none (an empty segment).
  ClassificationNode* add_code(std::string_view code, char separator, size_t& created);
  static constexpr uint64_t kMaxPrefixBytes = uint64_t{64} << 20;

  // The children of a node, in the order they were added.
  class ChildRange;
  ChildRange children(const ClassificationNode& node) const noexcept;

  // Whether every node was made the child of one node at most.
  bool single_parents() const noexcept { return other_parents_.empty(); }
  // Position in nodes() of the node this one was first made a child of; none when it has none.
  std::optional<size_t> parent_index(const ClassificationNode& node) const noexcept {
    if (node.first_parent_ == ClassificationNode::kNone) return std::nullopt;
    return node.first_parent_;
  }
  // Position of the node in nodes(); fixed for the node's life.
  static size_t index_of(const ClassificationNode& node) noexcept { return node.id_; }
  // Every node, in the order they were made.
  const StableVector<ClassificationNode>& nodes() const noexcept { return nodes_; }
  void reserve(size_t n);
  void clear() noexcept;

  // Texts given to this tree that lie in [begin, begin + size) are viewed there rather than
  // copied, `owner` keeping them alive: a converter hands over the workbook text its cells
  // view, so a large tree does not hold its codes and titles twice.
  void share_texts(std::shared_ptr<const void> owner, const char* begin, size_t size);
  // The same for the shared-string text of a sheet's cells.
  template <class Sheet>
  void share_texts_of(const Sheet& sheet) {
    if (const auto& shared = sheet.shared_texts())
      share_texts(shared, shared->text.data(), shared->text.size());
  }

 private:
  struct ChildLink {
    uint32_t node;
    uint32_t next;
  };

  size_t slot_of(std::string_view code, size_t hash) const noexcept;
  bool link(ClassificationNode& parent, ClassificationNode& child);
  void grow_index(size_t min_nodes);
  // Checks a node's text size: texts past 4 GiB are refused.
  static void check_text_size(std::string_view text);
  // Where `text` stands behind its length for a node: in shared text when its length is
  // already in front of it there, else copied into the arena.
  const char* own(std::string_view text);
  const char* shared_with_length(std::string_view text) const noexcept;
  // The title and the description given, for texts_.
  void set_texts(ClassificationNode& node, std::optional<std::string_view> title,
                 std::string_view description);

  StableVector<ClassificationNode> nodes_;
  // Open addressing over node ids + 1 (0 is a free slot) tagged with hash bits; a power of
  // two, at most half full.
  std::vector<uint32_t> index_;
  std::vector<ChildLink> links_;
  // (parent, child) pairs of children beyond each node's first parent, for adding once.
  std::unordered_set<uint64_t> other_parents_;
  // Child codes without a node yet, and the parents listing them.
  std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>> awaited_;
  TextArena arena_;
  struct SharedTexts {
    std::shared_ptr<const void> owner;
    const char* begin;
    size_t size;
  };
  std::vector<SharedTexts> shared_texts_;
  uint64_t prefix_bytes_ = 0;               // code bytes of the nodes that ensure_prefixes made
  std::vector<Availability> availability_;  // by node position; empty while none is set
  std::vector<uint32_t> roots_;
  bool explicit_order_ = false;
};

class ClassificationTree::ChildRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ClassificationNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const ClassificationNode*;
    using reference = const ClassificationNode&;

    iterator() = default;
    reference operator*() const { return tree_->nodes_[tree_->links_[link_].node]; }
    pointer operator->() const { return &**this; }
    iterator& operator++() {
      link_ = tree_->links_[link_].next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.link_ == b.link_;
    }

   private:
    friend class ChildRange;
    iterator(const ClassificationTree* tree, uint32_t link) : tree_(tree), link_(link) {}
    const ClassificationTree* tree_ = nullptr;
    uint32_t link_ = ClassificationNode::kNone;
  };

  iterator begin() const noexcept { return {tree_, first_}; }
  iterator end() const noexcept { return {tree_, ClassificationNode::kNone}; }
  bool empty() const noexcept { return first_ == ClassificationNode::kNone; }

 private:
  friend class ClassificationTree;
  ChildRange(const ClassificationTree* tree, uint32_t first) : tree_(tree), first_(first) {}
  const ClassificationTree* tree_;
  uint32_t first_;
};

inline ClassificationTree::ChildRange ClassificationTree::children(
    const ClassificationNode& node) const noexcept {
  return ChildRange(this, node.first_child_ == ClassificationNode::kAwaiting
                              ? ClassificationNode::kNone
                              : node.first_child_);
}

}  // namespace kalvo
