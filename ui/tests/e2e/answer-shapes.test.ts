// The answers the page reads, from a real backend: every command that types.ts gives a type is
// run through `kalvo invoke` on real workbooks (the bundled templates, the published SECClasS
// workbook when present, workbooks with faults, files that are no workbook), and each answer is
// held to its shape in answerShapes.ts, which the compiler holds to types.ts.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ExportType } from '../../src/lib/types';
import * as shapes from './answerShapes';
import type { Shape } from './answerShapes';
import {
  customInvalid,
  kalvo,
  kalvoBinary,
  legacyXls,
  presentationXlsx,
  publishedSecclass,
  secclassWithIssues,
  templateWorkbook,
  wbsUnknownHeader,
} from './pages-fixtures';

type Answer = { ok?: unknown; err?: unknown };

/** One `kalvo invoke` process, asked one request at a time. */
class Backend {
  private readonly child = spawn(kalvoBinary(), ['invoke'], { stdio: ['pipe', 'pipe', 'ignore'] });
  private readonly waiting: ((line: string) => void)[] = [];
  constructor() {
    readline
      .createInterface({ input: this.child.stdout })
      .on('line', (line) => this.waiting.shift()?.(line));
  }
  ask(cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
    return new Promise((resolve) => {
      this.waiting.push((line) => resolve(JSON.parse(line) as Answer));
      this.child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    });
  }
  close() {
    this.child.stdin.end();
  }
}

const skip = existsSync(kalvoBinary()) ? null : `${kalvoBinary()} is absent`;

describe.skipIf(skip)('the answers the page reads', () => {
  let dir = '';
  const workbooks: string[] = [];
  // Commands and how many of their answers were held to a shape (an answer that is an error
  // says nothing of the shape).
  const checked = new Map<string, number>();
  let issuesWithRows = 0;
  let imported = '';

  beforeAll(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'kalvo-answer-shapes-'));
    for (const kind of ['secclass', 'wbs', 'custom', 'example'])
      workbooks.push(templateWorkbook(dir, kind));
    workbooks.push(await secclassWithIssues(dir), await wbsUnknownHeader(dir));
    workbooks.push(await customInvalid(dir));
    for (const file of [publishedSecclass, legacyXls, presentationXlsx])
      if (existsSync(file)) workbooks.push(file);
    // A workbook with a system sheet and an explicit tree, as the Archicad import writes it.
    const xml = path.join(dir, 'example.xml');
    kalvo(['convert', 'custom', workbooks[3], '-o', xml]);
    imported = path.join(dir, 'imported.xlsx');
    kalvo(['import', 'archicad', xml, '-o', imported]);
    workbooks.push(imported);
    const text = path.join(dir, 'notas.xlsx');
    writeFileSync(text, 'not a workbook\n');
    workbooks.push(text);
  });
  afterAll(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  /** The answer's value when it is not an error, held to `shape`; undefined after an error. */
  async function expectShape<V>(
    backend: Backend,
    shape: Shape<V>,
    cmd: string,
    args: Record<string, unknown> = {},
  ): Promise<V | undefined> {
    const answer = await backend.ask(cmd, args);
    if ('err' in answer) {
      expect(typeof answer.err, `${cmd}: the error is a text`).toBe('string');
      return undefined;
    }
    expect(shape.problems(answer.ok, cmd), `${cmd} ${JSON.stringify(args)}`).toEqual([]);
    checked.set(cmd, (checked.get(cmd) ?? 0) + 1);
    return answer.ok as V;
  }

  async function expectTree(backend: Backend, exportType: ExportType) {
    const top = await expectShape(backend, shapes.treeChildren, 'get_tree_children', {
      exportType,
      parent: null,
      offset: 0,
      limit: 5,
    });
    const first = top?.items[0];
    if (!top || !first) return;
    if (first.has_children)
      await expectShape(backend, shapes.treeChildren, 'get_tree_children', {
        exportType,
        parent: first.id,
        offset: 0,
        limit: 5,
        generation: top.generation,
      });
    await expectShape(backend, shapes.treeSearch, 'search_tree', {
      exportType,
      query: first.code,
      limit: 5,
    });
    await expectShape(backend, shapes.text, 'get_preview_xml', { exportType, maxChars: 500 });
  }

  it('hold every answer of every workbook to its type', async () => {
    for (const file of workbooks) {
      const backend = new Backend();
      try {
        await expectShape(backend, shapes.fileDiagnosis, 'diagnose_file', { path: file });
        if (
          !(await expectShape(backend, shapes.list(shapes.sheetSummary), 'load_excel_file', {
            path: file,
          }))
        )
          continue;
        const d = await expectShape(backend, shapes.workbookDescription, 'describe_workbook');
        if (!d) continue;
        if (file === imported) expect(d.custom_system?.explicit_tree).toBe(true);
        if (d.secclass_tables.length > 0) {
          const r = await expectShape(backend, shapes.secclassConvertResult, 'convert_secclass', {
            options: { sheet_names: d.secclass_tables },
          });
          issuesWithRows +=
            r?.validation.issues.filter((i) => typeof i.row === 'number').length ?? 0;
          if (r?.validation.is_valid) await expectTree(backend, 'SecClass');
        }
        if (d.wbs_sheet !== null) {
          await expectShape(backend, shapes.wbsSheetInfo, 'get_wbs_sheet_info', {
            sheetName: d.wbs_sheet,
          });
          const r = await expectShape(backend, shapes.wbsConvertResult, 'convert_wbs', {
            sheetName: d.wbs_sheet,
            options: { include_informatives: true, include_examples: true },
          });
          if (r?.validation.is_valid) await expectTree(backend, 'Wbs');
        }
        if (d.custom_sheet !== null) {
          const r = await expectShape(
            backend,
            shapes.customConvertResult,
            'process_personalizado_excel',
          );
          if (r?.validation.is_valid) await expectTree(backend, 'Custom');
        }
      } finally {
        backend.close();
      }
    }
    const backend = new Backend();
    try {
      const xml = path.join(dir, 'example.xml');
      await expectShape(backend, shapes.archicadImportResult, 'import_archicad_xml', {
        path: xml,
        outPath: path.join(dir, 'imported-again.xlsx'),
        lang: 'pt',
      });
    } finally {
      backend.close();
    }
    // Each command answered at least once with a value, and validation issues with their rows.
    expect([...checked.keys()].sort()).toEqual(
      [
        'convert_secclass',
        'convert_wbs',
        'describe_workbook',
        'diagnose_file',
        'get_preview_xml',
        'get_tree_children',
        'get_wbs_sheet_info',
        'import_archicad_xml',
        'load_excel_file',
        'process_personalizado_excel',
        'search_tree',
      ].sort(),
    );
    expect(issuesWithRows).toBeGreaterThan(0);
  });

  // The shapes themselves find each kind of drift.
  it.each([
    ['a key missing', { is_valid: true }, 'without "issues"'],
    ['a key the type does not name', { is_valid: true, issues: [], extra: 1 }, '"extra" is not'],
    ['a value of another type', { is_valid: 'yes', issues: [] }, 'string "yes", not a boolean'],
    ['null where none is allowed', { is_valid: true, issues: [{ row: 1, message: null }] }, 'null'],
    ['a number that is no count', { is_valid: true, issues: [{ row: 1.5, message: '' }] }, '1.5'],
  ])('name %s', (_, answer, problem) => {
    const validation = shapes.secclassConvertResult;
    const found = validation.problems(
      {
        validation: answer,
        stats: { tables_processed: 0, rows_processed: 0, intermediate_nodes_created: 0 },
        node_count: 0,
      },
      'answer',
    );
    expect(found).toHaveLength(1);
    expect(found[0]).toContain(problem);
  });
  it('names a value outside a set of texts', () => {
    expect(shapes.fileDiagnosis.problems({ kind: 'csv', detail: '' }, 'd')).toEqual([
      'd.kind: string "csv", not one of xlsx, xls, encrypted, other_office, not_a_workbook, unreadable',
    ]);
  });
});
