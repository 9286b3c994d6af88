// The Archicad road on the custom page in the browser against kalvo serve: an Archicad
// classification XML uploaded (by the button's dialog, or dropped), the workbook downloaded
// under the system's name, loaded and converted, its metadata in the panel, what was left out
// said; in both languages.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import { kalvo } from './pages-fixtures';
import {
  chooseFile,
  commandsNamed,
  dragFiles,
  notified,
  roadEachTest,
  saveFrom,
  shown,
  type Road,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`Archicad import stories skipped: ${missing}`);

// As Archicad writes one: a byte-order mark, tabs, <Children/> on leaves, a block beside.
const ARCHICAD_XML =
  '\uFEFF<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<BuildingInformation>\n' +
  '\t<Classification>\n\t\t<System>\n\t\t\t<Name>NS 3451</Name>\n' +
  '\t\t\t<EditionVersion>2009</EditionVersion>\n\t\t\t<EditionDate>\n\t\t\t\t<Year>2009</Year>\n' +
  '\t\t\t\t<Month>1</Month>\n\t\t\t\t<Day>1</Day>\n\t\t\t</EditionDate>\n\t\t\t<Description/>\n' +
  '\t\t\t<Source>http://www.standard.no/</Source>\n\t\t\t<Items>\n' +
  '\t\t\t\t<Item>\n\t\t\t\t\t<ID>2</ID>\n\t\t\t\t\t<Name>Bygning</Name>\n\t\t\t\t\t<Description/>\n' +
  '\t\t\t\t\t<Availability>ModelElement</Availability>\n\t\t\t\t\t<Children>\n' +
  '\t\t\t\t\t\t<Item>\n\t\t\t\t\t\t\t<ID>21</ID>\n\t\t\t\t\t\t\t<Name>Grunn</Name>\n' +
  '\t\t\t\t\t\t\t<Description/>\n\t\t\t\t\t\t\t<Availability>Zone</Availability>\n' +
  '\t\t\t\t\t\t\t<Children/>\n\t\t\t\t\t\t</Item>\n\t\t\t\t\t</Children>\n\t\t\t\t</Item>\n' +
  '\t\t\t</Items>\n\t\t</System>\n\t</Classification>\n' +
  '\t<PropertyDefinitionGroups>\n\t\t<PropertyDefinitionGroup/>\n\t\t<PropertyDefinitionGroup/>\n' +
  '\t</PropertyDefinitionGroups>\n</BuildingInformation>\n';

const languages = [
  {
    lang: 'pt',
    tab: 'Personalizado',
    button: 'Importar XML do Archicad',
    saved: 'Classificação do Archicad guardada como NS 3451.xlsx (2 itens)',
    notImported: 'Não importado: PropertyDefinitionGroups (2 grupos)',
    loaded: 'Ficheiro carregado: NS 3451.xlsx (2 linhas)',
    converted: '2 nós de classificação prontos a exportar.',
    notArchicad:
      'Este ficheiro não é uma classificação do Archicad: o elemento principal é <html>, não ' +
      '<BuildingInformation>.',
  },
  {
    lang: 'en',
    tab: 'Custom',
    button: 'Import Archicad XML',
    saved: 'Archicad classification saved as NS 3451.xlsx (2 items)',
    notImported: 'Not imported: PropertyDefinitionGroups (2 groups)',
    loaded: 'File loaded: NS 3451.xlsx (2 rows)',
    converted: '2 classification nodes ready to export.',
    notArchicad:
      'Este ficheiro não é uma classificação do Archicad: o elemento principal é <html>, não ' +
      '<BuildingInformation>.',
  },
];

describe.skipIf(missing)('Archicad import on the custom page', () => {
  let road: Road;
  const openRoad = roadEachTest();

  for (const l of languages) {
    it(`imports an Archicad XML through the dialogs in ${l.lang}, then a dropped one`, async () => {
      road = await openRoad({ storage: { locale: l.lang } });
      const { page } = road;
      await page.locator('button[data-card="personalizado"]').click();
      const xml = path.join(road.dir, 'ns3451.xml');
      writeFileSync(xml, ARCHICAD_XML);

      const saved = await saveFrom(road, () => chooseFile(page, l.button, xml));
      expect(saved.name).toBe('NS 3451.xlsx');
      await notified(page, l.saved, 'success');
      await notified(page, l.notImported, 'info');
      await notified(page, l.loaded, 'success');
      await shown(page, l.converted);
      // The panel holds the system's metadata from the workbook.
      expect(await page.locator('#meta-name').inputValue()).toBe('NS 3451');
      expect(await page.locator('#meta-version').inputValue()).toBe('2009');
      expect(commandsNamed(road, 'import_archicad_xml').map((c) => c.args.lang)).toEqual([
        l.lang,
        l.lang,
      ]);

      // The workbook downloaded is the one the command line writes.
      const own = path.join(road.dir, 'own.xlsx');
      kalvo(['import', 'archicad', xml, '-o', own, ...(l.lang === 'en' ? ['--lang', 'en'] : [])]);
      expect(saved.bytes.equals(readFileSync(own))).toBe(true);

      // A dropped .xml takes the same road; a file that is no classification is said so.
      await page.getByTestId('file-chip').click();
      const dropped = await saveFrom(road, () =>
        dragFiles(page, [{ name: 'ns3451.xml', type: 'text/xml', bytes: readFileSync(xml) }]),
      );
      expect(dropped.name).toBe('NS 3451.xlsx');
      await shown(page, l.converted);
      await dragFiles(page, [
        { name: 'page.xml', type: 'text/xml', bytes: Buffer.from('<html/>') },
      ]);
      await notified(page, l.notArchicad, 'error');
    });
  }
});
