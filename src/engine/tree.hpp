#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kalvo {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A tree's key: a view of its node's own code. Mutable so that the key of a node just made can
// be pointed at the node's code; the text stays the same, so neither hash nor order changes.
struct CodeKey {
  mutable std::string_view text;
  operator std::string_view() const noexcept { return text; }
};

struct CodeKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return TextHash{}(s); }
  size_t operator()(const CodeKey& k) const noexcept { return TextHash{}(k.text); }
};

struct CodeKeyEqual {
  using is_transparent = void;
  static std::string_view view(std::string_view s) noexcept { return s; }
  static std::string_view view(const CodeKey& k) noexcept { return k.text; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a) == view(b);
  }
};

// A set of codes without order (the writer sorts). Most nodes have a handful of children, so
// the codes sit in one vector searched in turn; a node with many gets an index of positions
// besides, which keeps adding a child constant in time. A tree has mostly leaves, so the set
// is one pointer, null while empty.
class CodeSet {
 public:
  using value_type = std::string;
  using const_iterator = const std::string*;
  using iterator = const_iterator;

  CodeSet() = default;
  CodeSet(std::initializer_list<std::string_view> codes);
  CodeSet(const CodeSet& other);
  CodeSet(CodeSet&&) noexcept = default;
  CodeSet& operator=(const CodeSet& other);
  CodeSet& operator=(CodeSet&&) noexcept = default;
  ~CodeSet() = default;

  // Adds `code` unless it is there already; returns where it is and whether it was added.
  std::pair<const_iterator, bool> insert(std::string_view code);
  std::pair<const_iterator, bool> emplace(std::string_view code) { return insert(code); }
  bool contains(std::string_view code) const { return find(code) != end(); }
  size_t count(std::string_view code) const { return contains(code) ? 1 : 0; }
  const_iterator find(std::string_view code) const;

  size_t size() const noexcept { return data_ ? data_->codes.size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  const_iterator begin() const noexcept { return data_ ? data_->codes.data() : nullptr; }
  const_iterator end() const noexcept { return begin() + size(); }

  friend bool operator==(const CodeSet& a, const CodeSet& b);

 private:
  static constexpr size_t kIndexed = 16;  // sets at least this large keep an index
  void rebuild_index();
  size_t slot_of(std::string_view code) const;

  struct Data {
    std::vector<std::string> codes;
    // Open addressing: position + 1 of a code, 0 for a free slot; a power of two in size.
    std::unique_ptr<std::vector<uint32_t>> index;
  };
  std::unique_ptr<Data> data_;
};

struct ClassificationNode {
  std::string code;  // never changed once the node is in a tree: the tree's key points into it
  std::optional<std::string> title;
  std::string description;
  CodeSet children;
};

// Nodes keyed by code; children are referenced by code, so the tree moves as one value. Each
// key is a view of its node's own `code` (nodes of an unordered map stay where they are), so
// a code is stored once; copying a tree rebuilds the keys.
class ClassificationTree {
 public:
  using Map = std::unordered_map<CodeKey, ClassificationNode, CodeKeyHash, CodeKeyEqual>;

  static ClassificationNode new_node(std::string code);

  ClassificationTree() = default;
  ClassificationTree(const ClassificationTree& other);
  ClassificationTree(ClassificationTree&&) noexcept = default;
  ClassificationTree& operator=(const ClassificationTree& other);
  ClassificationTree& operator=(ClassificationTree&&) noexcept = default;
  ~ClassificationTree() = default;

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
  // created nodes differ from `code` itself. The nodes it makes for one tree hold at most
  // kMaxPrefixBytes of codes, else AppError(Validation): a code of n levels makes n codes as
  // long as n, so a single cell of dots could otherwise ask for terabytes.
  size_t ensure_prefixes(std::string_view code, char separator);
  static constexpr uint64_t kMaxPrefixBytes = uint64_t{64} << 20;

  // Keys are views of the nodes' codes.
  const Map& nodes() const noexcept { return nodes_; }
  void reserve(size_t n) { nodes_.reserve(n); }
  void clear() noexcept { nodes_.clear(); }

 private:
  Map nodes_;
  uint64_t prefix_bytes_ = 0;  // code bytes of the nodes that ensure_prefixes made
};

}  // namespace kalvo
