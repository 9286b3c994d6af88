// The backend's JSON records as the interface reads and writes them (snake-case field names).

export interface EditionDate {
  year: number;
  month: number;
  day: number;
}

export interface SystemMetadata {
  name: string;
  edition_version: string;
  edition_date: EditionDate;
  description: string;
  source: string;
}

export interface SheetSummary {
  name: string;
  row_count: number;
  is_secclass_v2: boolean;
  is_wbs_compatible: boolean;
  [other: string]: unknown;
}

export interface ValidationIssue {
  row?: number | null;
  message: string;
  [other: string]: unknown;
}

export interface ValidationResult {
  is_valid: boolean;
  issues: ValidationIssue[];
}

export interface SecclassStats {
  tables_processed: number;
  rows_processed: number;
  intermediate_nodes_created: number;
}

export interface SecclassConvertResult {
  validation: ValidationResult;
  stats: SecclassStats;
  node_count: number;
}

export interface WbsStats {
  groups: number;
  articles: number;
  informatives_created: number;
  examples_created: number;
}

export interface WbsConvertOptions {
  include_informatives: boolean;
  include_examples: boolean;
}

export interface WbsConvertResult {
  validation: ValidationResult;
  stats: WbsStats;
  bspt_detected: boolean;
  /** The system name that the sheet's first row gives, when it is a bSPT sheet. */
  system_name: string | null;
  node_count: number;
}

export interface WbsSheetInfo {
  is_bspt: boolean;
  /** Row 2's first non-blank cell; null when there is none. */
  system_name: string | null;
  [other: string]: unknown;
}

export interface CustomConvertResult {
  validation: ValidationResult;
  node_count: number;
  [other: string]: unknown;
}

export type ExportType = 'SecClass' | 'Wbs' | 'Custom';

/** describe_workbook: what the loaded workbook holds for each conversion, decided by the backend. */
export interface WorkbookDescription {
  suggested_page: 'secclass' | 'wbs' | 'custom' | null;
  secclass_tables: string[];
  wbs_sheet: string | null;
  wbs_is_bspt: boolean;
  custom_sheet: string | null;
  /** The WBS-compatible sheets with a bSPT header, in tab order. */
  bspt_sheets: string[];
  /** Only for a custom workbook with a system sheet: the fields it gives, and its structure. */
  custom_system?: CustomSystem;
}

export interface CustomSystem {
  name?: string;
  edition_version?: string;
  edition_date?: EditionDate;
  description?: string;
  source?: string;
  explicit_tree: boolean;
}

/** import_archicad_xml. */
export interface ArchicadImportResult {
  item_count: number;
  system_name: string;
  /** "Não importado: …" / "Not imported: …", in the language asked for. */
  not_imported: string[];
}

export type NotificationType = 'success' | 'error' | 'info' | 'warning';

export interface Notification {
  id: string;
  type: NotificationType;
  message: string;
  duration: number;
  /** How many identical notifications this one stands for; absent: one. */
  count?: number;
  /** A longer text shown on request (the backend's own words behind a plain message). */
  details?: string;
  /** A button that follows up on the message (the export's "Abrir pasta"). */
  action?: NotificationAction;
}

export interface NotificationAction {
  label: string;
  run: () => void;
}

export type ThemeMode = 'light' | 'dark' | 'system';

export type Language = 'pt' | 'en';

export interface AppConfig {
  name: string;
  version: string;
  vendor: string;
}

export interface LinksConfig {
  website: string;
  contact: string;
}

export interface CreditsConfig {
  developer: string;
  company: string;
  companyFull: string;
  country: string;
  year: string;
}

export type UpdateStatus = 'idle' | 'available' | 'downloading' | 'ready' | 'error';

export interface UpdateState {
  status: UpdateStatus;
  version?: string;
  notes?: string;
  progress?: number;
  error?: string;
}

/** One item of a stored tree (get_tree_children, search_tree); ids hold for one generation. */
export interface TreeItem {
  id: number;
  code: string;
  title: string;
  descendants: number;
  has_children: boolean;
}

/** get_tree_children: a page of a node's children (of the top level when parent is null). */
export interface TreeChildren {
  generation: number;
  parent: number | null;
  offset: number;
  total: number;
  items: TreeItem[];
}

/** search_tree: the first matches in the document's order, each with its ancestors. */
export interface TreeSearch {
  generation: number;
  query: string;
  total: number;
  items: (TreeItem & { ancestors: TreeItem[] })[];
}

/** What diagnose_file finds a file to be. */
export type FileKind =
  'xlsx' | 'xls' | 'encrypted' | 'other_office' | 'not_a_workbook' | 'unreadable';

export interface FileDiagnosis {
  kind: FileKind;
  detail: string;
}
