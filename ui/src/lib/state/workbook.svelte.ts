// The workbook the SECClasS and WBS pages show, and the one the backend holds: they differ once
// another page (the custom import) loaded its own. A page converts only the workbook it shows,
// so it loads that one again first; where its file is gone, the chip says it was replaced.
import type { SheetSummary, WorkbookDescription } from '../types';
import { fileNameOf } from '../paths';

/** A workbook just loaded: its sheets and what the backend says it holds. */
export interface LoadedWorkbook {
  path: string;
  list: SheetSummary[];
  description: WorkbookDescription;
}

class WorkbookShared {
  path = $state<string | null>(null);
  sheets = $state.raw<SheetSummary[]>([]);
  /** What the backend says the shown workbook holds (describe_workbook); null without one. */
  description = $state.raw<WorkbookDescription | null>(null);
  /** The shown workbook could not be loaded again: another replaced it and its file is gone. */
  replaced = $state(false);
  /** The path of the workbook the backend holds (the last one loaded), or null. */
  held = $state<string | null>(null);

  filename = $derived(this.path === null ? '' : fileNameOf(this.path));

  show({ path, list, description }: LoadedWorkbook): void {
    this.path = path;
    this.sheets = list;
    this.description = description;
    this.replaced = false;
  }

  forget(): void {
    this.path = null;
    this.sheets = [];
    this.description = null;
    this.replaced = false;
  }
}

export const workbook = new WorkbookShared();
