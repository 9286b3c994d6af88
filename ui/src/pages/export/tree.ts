// The converted tree as the export page shows it: the nodes loaded so far, which of them are
// open, and the rows that the page lists (a flat list of tree items with their levels, as the
// ARIA tree pattern allows). Children come from the backend a page at a time, when opened.
import type { TreeItem, TreeSearch } from '$lib/types';

/** Children asked for at a time; a longer list ends in a row that loads the next page. */
export const CHILD_PAGE = 200;
/** Matches a search shows. */
export const SEARCH_LIMIT = 50;

export interface TreeNode {
  item: TreeItem;
  level: number; // 1 at the top
  parent: TreeNode | null;
  expanded: boolean;
  /** Loaded children; null until asked for. A search fills only the ones on its paths. */
  children: TreeNode[] | null;
  /** Children the backend holds (known once a page of them came). */
  total: number;
  /** Whether `children` lists only some of them (a search's paths): opening loads them all. */
  partial: boolean;
  match: boolean;
}

export type TreeRow =
  | { kind: 'item'; key: string; node: TreeNode; setSize: number; posInSet: number }
  | { kind: 'more'; key: string; parent: TreeNode | null; level: number; remaining: number };

export function nodeOf(item: TreeItem, parent: TreeNode | null): TreeNode {
  return {
    item,
    level: parent ? parent.level + 1 : 1,
    parent,
    expanded: false,
    children: null,
    total: 0,
    partial: false,
    match: false,
  };
}

/** The rows shown: every node whose ancestors are all open, depth first. */
export function visibleRows(roots: TreeNode[], rootTotal: number): TreeRow[] {
  const rows: TreeRow[] = [];
  const add = (nodes: TreeNode[], total: number, parent: TreeNode | null, partial: boolean) => {
    const setSize = partial ? nodes.length : Math.max(total, nodes.length);
    nodes.forEach((node, i) => {
      rows.push({
        kind: 'item',
        key: `n${node.item.id}-${parent?.item.id ?? 'top'}`,
        node,
        setSize,
        posInSet: i + 1,
      });
      if (node.expanded && node.children) add(node.children, node.total, node, node.partial);
    });
    if (!partial && total > nodes.length) {
      rows.push({
        kind: 'more',
        key: `more-${parent?.item.id ?? 'top'}`,
        parent,
        level: parent ? parent.level + 1 : 1,
        remaining: total - nodes.length,
      });
    }
  };
  add(roots, rootTotal, null, false);
  return rows;
}

/** What a key does on the focused row: the row to focus, or the node to open or close. */
export type KeyAction =
  { focus: number } | { open: TreeNode } | { close: TreeNode } | { activate: number } | null;

export function keyAction(rows: TreeRow[], index: number, key: string): KeyAction {
  const row = rows[index];
  if (!row) return null;
  switch (key) {
    case 'ArrowDown':
      return index + 1 < rows.length ? { focus: index + 1 } : null;
    case 'ArrowUp':
      return index > 0 ? { focus: index - 1 } : null;
    case 'Home':
      return { focus: 0 };
    case 'End':
      return { focus: rows.length - 1 };
    case 'Enter':
    case ' ':
      if (row.kind === 'more') return { activate: index };
      if (!row.node.item.has_children) return null;
      return row.node.expanded ? { close: row.node } : { open: row.node };
    case 'ArrowRight': {
      if (row.kind === 'more' || !row.node.item.has_children) return null;
      if (!row.node.expanded) return { open: row.node };
      const next = rows[index + 1];
      return next && next.kind === 'item' && next.node.parent === row.node
        ? { focus: index + 1 }
        : null;
    }
    case 'ArrowLeft': {
      if (row.kind === 'item' && row.node.expanded) return { close: row.node };
      const parent = row.kind === 'item' ? row.node.parent : row.parent;
      if (!parent) return null;
      const at = rows.findIndex((r) => r.kind === 'item' && r.node === parent);
      return at >= 0 ? { focus: at } : null;
    }
    default:
      return null;
  }
}

/**
 * The matches of a search as a tree: each match under its ancestors, which are open and hold
 * only the nodes on the matches' paths. Ancestors shared by several matches appear once.
 */
export function searchTree(found: TreeSearch): TreeNode[] {
  const roots: TreeNode[] = [];
  const placed = new Map<number, TreeNode>();
  for (const match of found.items) {
    let parent: TreeNode | null = null;
    for (const item of [...match.ancestors, match]) {
      let node = placed.get(item.id);
      if (!node) {
        node = nodeOf(item, parent);
        node.partial = true;
        if (parent) {
          parent.children ??= [];
          parent.children.push(node);
          parent.expanded = true;
        } else {
          roots.push(node);
        }
        placed.set(item.id, node);
      }
      parent = node;
    }
    parent!.match = true;
  }
  return roots;
}
