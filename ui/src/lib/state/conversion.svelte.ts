// Each conversion kind's state, from one definition: its metadata, the last conversion's
// validation, statistics and node count, and the sheets it converts. The SECClasS and WBS pages
// show the same workbook (workbook.svelte.ts); the custom page imports its own.
import type {
  ExportType,
  SecclassStats,
  SystemMetadata,
  ValidationIssue,
  ValidationResult,
  WbsConvertOptions,
  WbsStats,
} from '../types';
import { defaultCustomMetadata, defaultSecclassMetadata, defaultWbsMetadata } from '../metadata';

// Values are replaced whole ($state.raw): the export page keeps the metadata a preview was
// written with and compares it with the current one to tell an edit.
export class Conversion<Stats = never> {
  readonly exportType: ExportType;
  metadata: SystemMetadata;
  nodeCount = $state(0);
  validation = $state.raw<ValidationResult | null>(null);
  stats = $state.raw<Stats | null>(null);
  /** A Set keeps insertion order, which is the order the selection is sent in. */
  selectedSheets = $state.raw<Set<string>>(new Set());

  constructor(exportType: ExportType, defaultMetadata: () => SystemMetadata) {
    this.exportType = exportType;
    this.metadata = $state.raw(defaultMetadata());
  }

  /** The last conversion's outcome forgotten; the metadata stays. */
  clearResult(): void {
    this.validation = null;
    this.stats = null;
  }

  /** The workbook's part forgotten (the file chip's cross): selection and outcome. */
  forget(): void {
    this.selectedSheets = new Set();
    this.clearResult();
    this.nodeCount = 0;
  }

  /** The metadata with one change, as a new object. */
  editMetadata(change: Partial<SystemMetadata>): void {
    this.metadata = { ...this.metadata, ...change };
  }
}

class WbsConversion extends Conversion<WbsStats> {
  options = $state.raw<WbsConvertOptions>({ include_informatives: true, include_examples: true });
  /** true: bSPT header recognised; false: not (or unreadable); null: not known yet. */
  bsptDetected = $state<boolean | null>(null);

  /** The working sheet: the only name in the selection, or null. */
  get workingSheet(): string | null {
    const [first] = this.selectedSheets;
    return first ?? null;
  }

  forget(): void {
    super.forget();
    this.bsptDetected = null;
  }
}

class CustomConversion extends Conversion {
  /** The imported file's path, or null while none is imported. */
  path = $state<string | null>(null);
  /** The imported file's name; empty while none is imported. */
  filename = $state('');
  /**
   * The last import's problems. Kept here so that an import run while the page is not shown (a
   * workbook opened from the file manager) reaches it; the page empties it when it goes.
   */
  issues = $state.raw<ValidationIssue[]>([]);

  /** The file button's cross: the page forgets the import; the backend keeps its tree. */
  forget(): void {
    super.forget();
    this.path = null;
    this.filename = '';
  }
}

export const secclass = new Conversion<SecclassStats>('SecClass', defaultSecclassMetadata);
export const wbs = new WbsConversion('Wbs', defaultWbsMetadata);
export const custom = new CustomConversion('Custom', defaultCustomMetadata);
