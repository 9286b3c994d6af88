#pragma once

// Element structure of an XML document, for comparing our classification documents with
// Archicad's: which child element sequences each element name has. Header-only so that only
// the tests that use it need pugixml.

#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::test {

struct XmlStructure {
  std::string root;
  // Element name -> every distinct sequence of child element names it has, with runs of one
  // name collapsed (Item, Item, Item is Item). A leaf has the empty sequence.
  std::map<std::string, std::set<std::vector<std::string>>> children;
};

inline XmlStructure xml_structure(const pugi::xml_document& document) {
  XmlStructure out;
  pugi::xml_node root = document.document_element();
  out.root = root.name();
  std::vector<pugi::xml_node> todo{root};
  while (!todo.empty()) {
    pugi::xml_node node = todo.back();
    todo.pop_back();
    std::vector<std::string> seq;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (seq.empty() || seq.back() != c.name()) seq.emplace_back(c.name());
      todo.push_back(c);
    }
    out.children[node.name()].insert(std::move(seq));
  }
  return out;
}

inline bool is_subsequence(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t j = 0;
  for (const auto& x : a) {
    while (j < b.size() && b[j] != x) ++j;
    if (j == b.size()) return false;
    ++j;
  }
  return true;
}

// Empty when every element of `ours` occurs in `theirs` under the same parent name with its
// children in an order that `theirs` also has (extra elements of theirs allowed); otherwise
// a description of the first difference.
inline std::string structure_difference(const XmlStructure& ours, const XmlStructure& theirs) {
  if (ours.root != theirs.root) return "root " + ours.root + " vs " + theirs.root;
  for (const auto& [name, seqs] : ours.children) {
    auto it = theirs.children.find(name);
    if (it == theirs.children.end()) return "no element " + name;
    for (const auto& seq : seqs) {
      bool found = false;
      for (const auto& t : it->second) {
        if (seq.empty() ? t.empty() : is_subsequence(seq, t)) {
          found = true;
          break;
        }
      }
      if (!found) {
        std::string s;
        for (const auto& x : seq) s += (s.empty() ? "" : ",") + x;
        return name + " with children [" + s + "] not found";
      }
    }
  }
  return {};
}

}  // namespace kalvo::test
