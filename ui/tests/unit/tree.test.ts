import { describe, expect, it } from 'vitest';
import {
  keyAction,
  nodeOf,
  searchTree,
  visibleRows,
  type TreeNode,
} from '../../src/pages/export/tree';
import type { TreeItem } from '../../src/lib/types';

const item = (id: number, code: string, has_children = false): TreeItem => ({
  id,
  code,
  title: code,
  descendants: 0,
  has_children,
});

// Co (open: Co_10, Co_20 of 3 children), En (closed).
function sample(): TreeNode[] {
  const co = nodeOf(item(0, 'Co', true), null);
  co.children = [nodeOf(item(1, 'Co_10'), co), nodeOf(item(2, 'Co_20', true), co)];
  co.total = 3;
  co.expanded = true;
  return [co, nodeOf(item(5, 'En', true), null)];
}

const codes = (rows: ReturnType<typeof visibleRows>) =>
  rows.map((r) => (r.kind === 'item' ? r.node.item.code : `more ${r.remaining}`));

describe('tree rows', () => {
  it('lists open nodes depth first, with a row for the children not loaded yet', () => {
    const rows = visibleRows(sample(), 2);
    expect(codes(rows)).toEqual(['Co', 'Co_10', 'Co_20', 'more 1', 'En']);
    const co20 = rows[2];
    expect(co20.kind === 'item' && [co20.node.level, co20.setSize, co20.posInSet]).toEqual([
      2, 3, 2,
    ]);
  });

  it('moves and opens as the tree pattern says', () => {
    const roots = sample();
    const rows = visibleRows(roots, 2);
    const cases: [number, string, unknown][] = [
      [0, 'ArrowDown', { focus: 1 }],
      [0, 'ArrowUp', null],
      [0, 'ArrowRight', { focus: 1 }], // open: to the first child
      [0, 'ArrowLeft', { close: roots[0] }],
      [1, 'ArrowLeft', { focus: 0 }], // a leaf: to its parent
      [1, 'ArrowRight', null],
      [2, 'ArrowRight', { open: (rows[2] as { node: TreeNode }).node }],
      [3, 'ArrowLeft', { focus: 0 }], // the more row: to its parent
      [3, 'Enter', { activate: 3 }],
      [4, 'ArrowLeft', null],
      [2, 'Home', { focus: 0 }],
      [0, 'End', { focus: 4 }],
      [4, ' ', { open: roots[1] }],
      [0, 'a', null],
    ];
    for (const [at, key, action] of cases)
      expect(keyAction(rows, at, key), `${at} ${key}`).toEqual(action);
  });

  it('puts each match under its ancestors, shared ancestors once', () => {
    const ss = item(10, 'Ss', true);
    const ss20 = item(11, 'Ss_20', true);
    const roots = searchTree({
      generation: 1,
      query: 'x',
      total: 3,
      items: [
        { ...item(12, 'Ss_20_05'), ancestors: [ss, ss20] },
        { ...item(13, 'Ss_20_10'), ancestors: [ss, ss20] },
        { ...item(14, 'Pr', true), ancestors: [] },
      ],
    });
    const rows = visibleRows(roots, roots.length);
    expect(codes(rows)).toEqual(['Ss', 'Ss_20', 'Ss_20_05', 'Ss_20_10', 'Pr']);
    expect(rows.map((r) => r.kind === 'item' && r.node.match)).toEqual([
      false,
      false,
      true,
      true,
      true,
    ]);
  });
});
