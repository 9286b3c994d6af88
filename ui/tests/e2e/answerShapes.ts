// The shapes of the backend's answers, held two ways: the compiler holds each shape to the type
// the page reads it as (src/lib/types.ts), and answer-shapes.test.ts holds the real answers of
// `kalvo invoke` to the shapes. A key renamed, added or retyped on either side fails one of them.
import type * as T from '../../src/lib/types';

/** A value's expected form; `V` is what it gives the page. */
export interface Shape<V> {
  readonly name: string;
  /** What is wrong with `value`, each problem with its place; empty when it fits. */
  problems(value: unknown, at: string): string[];
  /** Never set: ties the shape to its type, so that a shape can only stand for a wider type. */
  readonly value?: V;
  /** The key may be absent from its object (the type marks it `?`). */
  readonly optional?: boolean;
}

const kindOf = (v: unknown) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

function primitive<V>(name: string, fits: (v: unknown) => boolean): Shape<V> {
  return {
    name,
    problems: (v, at) => (fits(v) ? [] : [`${at}: ${kindOf(v)} ${JSON.stringify(v)}, not ${name}`]),
  };
}

export const text = primitive<string>('a string', (v) => typeof v === 'string');
export const count = primitive<number>(
  'a whole number ≥ 0',
  (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0,
);
export const flag = primitive<boolean>('a boolean', (v) => typeof v === 'boolean');

export function oneOf<L extends string>(...values: L[]): Shape<L> {
  return primitive<L>(`one of ${values.join(', ')}`, (v) => values.includes(v as L));
}

export function nullable<V>(shape: Shape<V>): Shape<V | null> {
  return {
    name: `${shape.name} or null`,
    problems: (v, at) => (v === null ? [] : shape.problems(v, at)),
  };
}

/** A key the answer may leave out; when present it holds to `shape`. */
export function optional<V>(shape: Shape<V>): Shape<V> {
  return { ...shape, name: `${shape.name} (optional)`, optional: true };
}

export function list<V>(item: Shape<V>): Shape<V[]> {
  return {
    name: `an array of ${item.name}`,
    problems: (v, at) =>
      Array.isArray(v)
        ? v.flatMap((x, i) => item.problems(x, `${at}[${i}]`))
        : [`${at}: ${kindOf(v)}, not an array`],
  };
}

// The keys a type names (not its index signature), and a shape for each of them.
type NamedKeys<O> = keyof { [K in keyof O as string extends K ? never : K]: 0 };
type Fields<O> = { [K in NamedKeys<O>]-?: Shape<Exclude<O[K], undefined>> };
// A type with an index signature lets the answer hold keys the page does not read.
type Openness<O> = string extends keyof O ? 'more keys allowed' : 'these keys only';

/** An object holding every named key; `openness` must say what the type says of other keys. */
export function record<O>(name: string, fields: Fields<O>, openness: Openness<O>): Shape<O> {
  const shapes = fields as Record<string, Shape<unknown>>;
  return {
    name,
    problems(v, at) {
      if (kindOf(v) !== 'object') return [`${at}: ${kindOf(v)}, not ${name}`];
      const o = v as Record<string, unknown>;
      const out = Object.entries(shapes).flatMap(([key, shape]) =>
        key in o
          ? shape.problems(o[key], `${at}.${key}`)
          : shape.optional
            ? []
            : [`${at}: ${name} without "${key}"`],
      );
      if (openness === 'these keys only')
        for (const key of Object.keys(o))
          if (!(key in shapes)) out.push(`${at}: "${key}" is not a key of ${name}`);
      return out;
    },
  };
}

export const sheetSummary = record<T.SheetSummary>(
  'SheetSummary',
  { name: text, row_count: count, is_secclass_v2: flag, is_wbs_compatible: flag },
  'more keys allowed',
);

const validationIssue = record<T.ValidationIssue>(
  'ValidationIssue',
  { row: nullable(count), message: text },
  'more keys allowed',
);

const validationResult = record<T.ValidationResult>(
  'ValidationResult',
  { is_valid: flag, issues: list(validationIssue) },
  'these keys only',
);

export const secclassConvertResult = record<T.SecclassConvertResult>(
  'SecclassConvertResult',
  {
    validation: validationResult,
    stats: record<T.SecclassStats>(
      'SecclassStats',
      { tables_processed: count, rows_processed: count, intermediate_nodes_created: count },
      'these keys only',
    ),
    node_count: count,
  },
  'these keys only',
);

export const wbsConvertResult = record<T.WbsConvertResult>(
  'WbsConvertResult',
  {
    validation: validationResult,
    stats: record<T.WbsStats>(
      'WbsStats',
      { groups: count, articles: count, informatives_created: count, examples_created: count },
      'these keys only',
    ),
    bspt_detected: flag,
    system_name: nullable(text),
    node_count: count,
  },
  'these keys only',
);

export const wbsSheetInfo = record<T.WbsSheetInfo>(
  'WbsSheetInfo',
  { is_bspt: flag, system_name: nullable(text) },
  'more keys allowed',
);

export const customConvertResult = record<T.CustomConvertResult>(
  'CustomConvertResult',
  { validation: validationResult, node_count: count },
  'more keys allowed',
);

export const workbookDescription = record<T.WorkbookDescription>(
  'WorkbookDescription',
  {
    suggested_page: nullable(oneOf('secclass', 'wbs', 'custom')),
    secclass_tables: list(text),
    wbs_sheet: nullable(text),
    wbs_is_bspt: flag,
    custom_sheet: nullable(text),
    bspt_sheets: list(text),
    custom_system: optional(
      record<T.CustomSystem>(
        'CustomSystem',
        {
          name: optional(text),
          edition_version: optional(text),
          edition_date: optional(
            record<T.EditionDate>(
              'EditionDate',
              { year: count, month: count, day: count },
              'these keys only',
            ),
          ),
          description: optional(text),
          source: optional(text),
          explicit_tree: flag,
        },
        'these keys only',
      ),
    ),
  },
  'these keys only',
);

export const archicadImportResult = record<T.ArchicadImportResult>(
  'ArchicadImportResult',
  { item_count: count, system_name: text, not_imported: list(text) },
  'these keys only',
);

const treeItemFields: Fields<T.TreeItem> = {
  id: count,
  code: text,
  title: text,
  descendants: count,
  has_children: flag,
};
const treeItem = record<T.TreeItem>('TreeItem', treeItemFields, 'these keys only');

export const treeChildren = record<T.TreeChildren>(
  'TreeChildren',
  {
    generation: count,
    parent: nullable(count),
    offset: count,
    total: count,
    items: list(treeItem),
  },
  'these keys only',
);

export const treeSearch = record<T.TreeSearch>(
  'TreeSearch',
  {
    generation: count,
    query: text,
    total: count,
    items: list(
      record<T.TreeSearch['items'][number]>(
        'TreeSearch item',
        { ...treeItemFields, ancestors: list(treeItem) },
        'these keys only',
      ),
    ),
  },
  'these keys only',
);

export const fileDiagnosis = record<T.FileDiagnosis>(
  'FileDiagnosis',
  {
    kind: oneOf('xlsx', 'xls', 'encrypted', 'other_office', 'not_a_workbook', 'unreadable'),
    detail: text,
  },
  'these keys only',
);
