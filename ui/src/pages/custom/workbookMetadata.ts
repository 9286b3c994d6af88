// A custom workbook that carries its system's metadata (the sheet the Archicad import writes)
// fills the page's metadata; the user can still edit it.
import { describeWorkbook } from '$lib/commands';
import { custom } from '$lib/state/conversion.svelte';
import type { SystemMetadata } from '$lib/types';

export async function takeWorkbookMetadata(): Promise<void> {
  let system;
  try {
    system = (await describeWorkbook()).custom_system;
  } catch {
    return; // the conversion that follows reports what is wrong with the workbook
  }
  if (!system) return;
  const given: Partial<SystemMetadata> = {};
  if (system.name !== undefined) given.name = system.name;
  if (system.edition_version !== undefined) given.edition_version = system.edition_version;
  if (system.edition_date !== undefined) given.edition_date = system.edition_date;
  if (system.description !== undefined) given.description = system.description;
  if (system.source !== undefined) given.source = system.source;
  custom.editMetadata(given);
}
