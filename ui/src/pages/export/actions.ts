// What the export page does: write one kind's XML with the metadata edited on its page, and
// preview it with that same metadata, so that the preview is the export's beginning.
import { tick } from 'svelte';
import { exportXml, getPreviewXml } from '$lib/commands';
import {
  errorText,
  failureText,
  notifyError,
  notifySuccessWith,
  notifySuccess,
} from '$lib/notifications';
import { shell } from '$lib/shell';
import { XML_SAVE_FILTER, chooseSaveTarget } from '$lib/services';
import { getLocale } from '$lib/i18n';
import { fileNameOf } from '$lib/paths';
import { tabOffered } from '$lib/languageRules';
import { nameMissing } from '$lib/metadata';
import { app, type TabId } from '$lib/state/app.svelte';
import { custom, secclass, wbs, type Conversion } from '$lib/state/conversion.svelte';
import { workbook } from '$lib/state/workbook.svelte';
import type { ExportType, SystemMetadata } from '$lib/types';
import { busy, text } from '$lib/busy';

export const PREVIEW_CHARS = 5000;

export interface ExportKind {
  exportType: ExportType;
  /** Its node count and the metadata edited on its page. */
  conversion: Conversion<unknown>;
  fileName: string;
  /** Catalogue section holding title, nodes and export. */
  section: 'export.secclass' | 'export.wbs' | 'export.custom';
  /** The page whose metadata panel edits this kind's metadata. */
  tab: TabId;
  /** The workbook the kind was converted from (the save dialog starts in its folder). */
  source: () => string | null;
  /** The kind as the preview's header names it (a tab label). */
  labelKey: string;
}

/** The three cards, in their order on the page. */
export const exportKinds: ExportKind[] = [
  {
    exportType: 'SecClass',
    conversion: secclass,
    fileName: 'SECClasS_v2.0.xml',
    section: 'export.secclass',
    tab: 'secclass',
    source: () => workbook.path,
    labelKey: 'tabs.secclass',
  },
  {
    exportType: 'Wbs',
    conversion: wbs,
    fileName: 'WBS.xml',
    section: 'export.wbs',
    tab: 'wbs',
    source: () => workbook.path,
    labelKey: 'tabs.wbs',
  },
  {
    exportType: 'Custom',
    conversion: custom,
    fileName: 'classificacao-personalizada.xml',
    section: 'export.custom',
    tab: 'personalizado',
    source: () => custom.path,
    labelKey: 'tabs.personalizado',
  },
];

/**
 * A system without a name is not exported: the error says why and the kind's page opens with
 * its name field (marked there) focused.
 */
async function refuseUnnamed(kind: ExportKind): Promise<boolean> {
  if (!nameMissing(kind.conversion.metadata)) return false;
  notifyError(text('metadata.nameEmpty'));
  if (tabOffered(kind.tab, getLocale())) {
    app.currentTab = kind.tab;
    await tick();
    const field = document.getElementById('meta-name');
    // A page whose workbook was closed meanwhile shows no panel: stay here then.
    if (field) field.focus();
    else app.currentTab = 'export';
  }
  return true;
}

export async function exportKind(kind: ExportKind): Promise<void> {
  if (await refuseUnnamed(kind)) return;
  const path = await chooseSaveTarget(kind.fileName, XML_SAVE_FILTER, kind.source());
  if (path === null) return;
  await busy(async () => {
    try {
      await exportXml(kind.exportType, path, kind.conversion.metadata);
      // Named, so that the user knows which file was written; where the host has a file
      // manager, one click shows it there.
      const done = text('notifications.exported', { name: fileNameOf(path) });
      const openFolder = shell().openFolder;
      if (!openFolder) notifySuccess(done);
      else
        notifySuccessWith(done, {
          label: text('notifications.openFolder'),
          run: () => void openFolder(path).catch((error) => notifyError(errorText(error))),
        });
    } catch (error) {
      notifyError(failureText(text('notifications.exportError'), error));
    }
  });
}

export interface Preview {
  text: string;
  exportType: ExportType;
  /** The metadata it was written with. */
  metadata: SystemMetadata;
}

async function buildPreview(kind: ExportKind): Promise<Preview | null> {
  const metadata = kind.conversion.metadata;
  try {
    const xml = await getPreviewXml(kind.exportType, PREVIEW_CHARS, metadata);
    return { text: xml, exportType: kind.exportType, metadata };
  } catch (error) {
    notifyError(failureText('Erro ao gerar pré-visualização', error));
    return null;
  }
}

/** The preview of one kind, or null when it failed (notified; the shown preview stays). */
export async function previewKind(kind: ExportKind): Promise<Preview | null> {
  return busy(() => buildPreview(kind));
}

/**
 * The shown preview again when its kind's metadata changed since it was built, without
 * taking the busy flag (an edit must not grey the page); null when it is current or failed.
 */
export async function refreshedPreview(preview: Preview): Promise<Preview | null> {
  const kind = exportKinds.find((k) => k.exportType === preview.exportType)!;
  if (kind.conversion.metadata === preview.metadata) return null;
  return buildPreview(kind);
}

const TRUNCATION_NOTE = /\.\.\.\n\n\[Truncado - \d+ caracteres totais\]$/;

/**
 * The characters of the document the preview shows: a cut preview counts its first characters
 * (the backend's note about the cut is not part of the document), a whole one its full length.
 */
export function previewCharCount(preview: string): number {
  return [...preview.replace(TRUNCATION_NOTE, '')].length;
}
