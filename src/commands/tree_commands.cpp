// Commands that show a stored tree a level at a time and search it: a page never asks for a
// whole tree, which for a large workbook is a million items.

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "commands/args.hpp"
#include "commands/export_type.hpp"
#include "commands/registry.hpp"

namespace kalvo::commands {
namespace {

// The texts the preview gives for a kind with no tree, and for ids of a tree since replaced.
constexpr const char* kNoTree = "Nenhum dado para pré-visualizar. Execute a conversão primeiro.";
constexpr const char* kStaleTree =
    "A classificação foi convertida de novo: a árvore mostrada já não é a atual.";

// The most items one answer holds.
constexpr uint64_t kMaxPage = 1000;

struct Viewed {
  TreeSnapshot tree;
  std::shared_ptr<const TreeOutline> outline;
  uint64_t generation = 0;
};

bool same_tree(const std::weak_ptr<const ClassificationTree>& a, const TreeSnapshot& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// The stored tree of the kind with its outline. The outline is made once per stored tree,
// with no lock held, and kept in the state for the calls that follow.
Viewed view_of(SharedAppState& state, ExportType type) {
  const auto slot = export_kind(type).tree;
  const auto at = static_cast<size_t>(type);
  Viewed v;
  {
    auto guard = state.read();
    v.tree = (*guard).*slot;
    if (!v.tree || v.tree->empty()) throw CommandError(kNoTree);
    const TreeView& view = guard->tree_views[at];
    if (view.outline && same_tree(view.tree, v.tree)) {
      v.outline = view.outline;
      v.generation = view.generation;
      return v;
    }
  }
  auto made = std::make_shared<const TreeOutline>(*v.tree);
  std::shared_ptr<const TreeOutline> replaced;
  auto guard = state.write();
  TreeView& view = guard->tree_views[at];
  if (view.outline && same_tree(view.tree, v.tree)) {
    // Another call made it meanwhile; its generation is the one pages already hold.
    v.outline = view.outline;
    v.generation = view.generation;
    return v;
  }
  v.outline = std::move(made);
  v.generation = ++guard->last_tree_generation;
  if ((*guard).*slot == v.tree) {
    replaced = std::exchange(view.outline, v.outline);  // freed after the lock
    view.tree = v.tree;
    view.generation = v.generation;
  }
  return v;
}

Viewed decode_view(SharedAppState& state, const Args& a) {
  Viewed v = view_of(state, decode_export_type(a, "exportType"));
  if (a.optional("generation") && a.unsigned_integer("generation") != v.generation)
    throw CommandError(kStaleTree);
  return v;
}

uint32_t decode_node(const Args& a, std::string_view key, const Viewed& v) {
  const uint64_t id = a.unsigned_integer(key);
  if (id >= v.outline->node_count() || !v.outline->written(static_cast<uint32_t>(id)))
    throw CommandError(fmt::format("Item desconhecido na árvore: {}", id));
  return static_cast<uint32_t>(id);
}

Json item(const Viewed& v, uint32_t node) {
  const ClassificationNode& n = v.tree->nodes()[node];
  return Json{{"id", node},
              {"code", n.code()},
              {"title", n.name()},
              {"descendants", v.outline->descendants(node)},
              {"has_children", !v.outline->children(node).empty()}};
}

Json get_tree_children(SharedAppState& state, const Json& args) {
  Args a("get_tree_children", args);
  const Viewed v = decode_view(state, a);
  std::optional<uint32_t> parent;
  if (a.optional("parent")) parent = decode_node(a, "parent", v);
  const uint64_t offset = a.optional("offset") ? a.unsigned_integer("offset") : 0;
  const uint64_t limit = std::min(a.unsigned_integer("limit"), kMaxPage);
  const auto all = parent ? v.outline->children(*parent) : v.outline->top_level();
  Json items = Json::array();
  for (uint64_t i = offset; i < all.size() && i < offset + limit; ++i) {
    items.push_back(item(v, all[static_cast<size_t>(i)]));
  }
  return Json{{"generation", v.generation},
              {"parent", parent ? Json(*parent) : Json(nullptr)},
              {"offset", offset},
              {"total", all.size()},
              {"items", std::move(items)}};
}

Json search_tree(SharedAppState& state, const Json& args) {
  Args a("search_tree", args);
  const Viewed v = decode_view(state, a);
  const std::string query = a.text("query");
  const uint64_t limit = std::min(a.unsigned_integer("limit"), kMaxPage);
  const TreeOutline::Matches found = v.outline->search(*v.tree, query, static_cast<size_t>(limit));
  Json items = Json::array();
  for (uint32_t node : found.nodes) {
    Json ancestors = Json::array();
    for (uint32_t up : v.outline->ancestors(node)) ancestors.push_back(item(v, up));
    Json match = item(v, node);
    match["ancestors"] = std::move(ancestors);
    items.push_back(std::move(match));
  }
  return Json{{"generation", v.generation},
              {"query", query},
              {"total", found.total},
              {"items", std::move(items)}};
}

}  // namespace

void register_tree_commands(Registry& registry) {
  registry.add("get_tree_children", Execution::Async, get_tree_children);
  registry.add("search_tree", Execution::Async, search_tree);
}

}  // namespace kalvo::commands
