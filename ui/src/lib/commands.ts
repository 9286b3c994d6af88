// One asynchronous operation per backend command: the only place that sends commands. Each
// resolves with the command's result or rejects with the backend's error text (a string).
// The saving commands also finish the save with the host (the browser host downloads the file).
import { shell } from './shell';
import { workbook } from './state/workbook.svelte';
import type {
  ArchicadImportResult,
  CustomConvertResult,
  ExportType,
  FileDiagnosis,
  Language,
  SecclassConvertResult,
  SheetSummary,
  SystemMetadata,
  TreeChildren,
  TreeSearch,
  WbsConvertOptions,
  WbsConvertResult,
  WbsSheetInfo,
  WorkbookDescription,
} from './types';

const call = <T>(cmd: string, args: Record<string, unknown> = {}) => shell().invoke<T>(cmd, args);

async function saveTo(cmd: string, args: { path: string } & Record<string, unknown>) {
  await call<null>(cmd, args);
  await shell().finishSave(args.path);
}

/**
 * Also notes that the backend now holds this workbook (a failed load keeps the one it had).
 * `progress` hears how far the read has come.
 */
export async function loadExcelFile(
  path: string,
  progress?: (fraction: number) => void,
): Promise<SheetSummary[]> {
  const list = await shell().invoke<SheetSummary[]>('load_excel_file', { path }, progress);
  workbook.held = path;
  return list;
}

/** What the file at `path` is; for the message after a failed load. */
export const diagnoseFile = (path: string) => call<FileDiagnosis>('diagnose_file', { path });

export const describeWorkbook = () => call<WorkbookDescription>('describe_workbook', {});

export const convertSecclass = (sheetNames: string[]) =>
  call<SecclassConvertResult>('convert_secclass', { options: { sheet_names: sheetNames } });

export const convertWbs = (sheetName: string, options: WbsConvertOptions) =>
  call<WbsConvertResult>('convert_wbs', {
    sheetName,
    options: {
      include_informatives: options.include_informatives,
      include_examples: options.include_examples,
    },
  });

export const getWbsSheetInfo = (sheetName: string) =>
  call<WbsSheetInfo>('get_wbs_sheet_info', { sheetName });

export const processPersonalizadoExcel = () =>
  call<CustomConvertResult>('process_personalizado_excel', {});

/** The preview written with `metadata` (the export's), or with the kind's default without it. */
export const getPreviewXml = (exportType: ExportType, maxChars = 5000, metadata?: SystemMetadata) =>
  call<string>(
    'get_preview_xml',
    metadata ? { exportType, maxChars, metadata } : { exportType, maxChars },
  );

/** Ids and generation from an earlier answer; a replaced tree fails with the backend's text. */
export const getTreeChildren = (
  exportType: ExportType,
  parent: number | null,
  offset: number,
  limit: number,
  generation?: number,
) => call<TreeChildren>('get_tree_children', { exportType, parent, offset, limit, generation });

export const searchTree = (exportType: ExportType, query: string, limit: number) =>
  call<TreeSearch>('search_tree', { exportType, query, limit });

export const exportXml = (exportType: ExportType, path: string, metadata: SystemMetadata) =>
  saveTo('export_xml', { exportType, path, metadata });

export const saveSecclassTemplate = (path: string) => saveTo('save_secclass_template', { path });

export const saveWbsBsptTemplate = (path: string) => saveTo('save_wbs_bspt_template', { path });

/**
 * The Archicad classification at `path` as a custom workbook at `outPath`, saved with the host;
 * with `outPath` null the document is only read (the same answer and errors).
 */
export async function importArchicadXml(
  path: string,
  outPath: string | null,
  lang: Language,
): Promise<ArchicadImportResult> {
  const result = await call<ArchicadImportResult>('import_archicad_xml', { path, outPath, lang });
  if (outPath !== null) await shell().finishSave(outPath);
  return result;
}

export const savePersonalizadoTemplate = (path: string, lang: Language) =>
  saveTo('save_personalizado_template', { path, lang });

export const savePersonalizadoExemplo = (path: string, lang: Language) =>
  saveTo('save_personalizado_exemplo', { path, lang });
