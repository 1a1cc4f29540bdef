import type { WorkbookSnapshot } from '../grid/snapshot';
import type { PackageFacts } from './package/readingCopy';

// The grid kit's plug-in data under which a workbook keeps its defined names,
// and its scope value for a name the whole workbook sees.
const DEFINED_NAMES_RESOURCE = 'SHEET_DEFINED_NAME_PLUGIN';
const WHOLE_WORKBOOK = 'AllDefaultWorkbook';

interface GridDefinedName {
  id: string;
  name: string;
  formulaOrRefString: string;
  localSheetId: string;
}

/**
 * The file's defined names as the grid's formula engine takes them with the
 * workbook, so that formulas using them compute: ranges, constants and
 * formulas, each in its scope (the whole workbook or one sheet). Names the
 * program keeps for itself (print areas, filters) are not shown; the save
 * keeps every name as the file had it.
 */
export function definedNamesResources(
  facts: Pick<PackageFacts, 'definedNames' | 'allSheetNames'>,
  gridSheetIdOf: (sheetName: string) => string | null,
): NonNullable<WorkbookSnapshot['resources']> {
  const names: Record<string, GridDefinedName> = {};
  facts.definedNames.forEach((entry, i) => {
    if (entry.name.startsWith('_xlnm.') || entry.text.trim() === '') return;
    let localSheetId = WHOLE_WORKBOOK;
    if (entry.localSheet !== null) {
      const sheetName = facts.allSheetNames[entry.localSheet];
      const id = sheetName === undefined ? null : gridSheetIdOf(sheetName);
      if (id === null) return;
      localSheetId = id;
    }
    const id = `name_${i}`;
    names[id] = { id, name: entry.name, formulaOrRefString: entry.text, localSheetId };
  });
  if (Object.keys(names).length === 0) return [];
  return [{ name: DEFINED_NAMES_RESOURCE, data: JSON.stringify(names) }];
}
