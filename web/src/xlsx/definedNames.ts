import type { Workbook } from 'exceljs';
import type { WorkbookSnapshot } from '../grid/snapshot';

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
 * workbook, so that formulas using them compute. The kit reads names that
 * refer to ranges (its reading keeps no sheet scope); the file keeps all of
 * its names in the base workbook either way.
 */
export function definedNamesResources(workbook: Workbook): NonNullable<WorkbookSnapshot['resources']> {
  let model: { name?: unknown; ranges?: unknown }[] = [];
  try {
    model = (workbook.definedNames?.model ?? []) as typeof model;
  } catch {
    return [];
  }
  const names: Record<string, GridDefinedName> = {};
  model.forEach((entry, i) => {
    if (typeof entry?.name !== 'string' || entry.name.startsWith('_xlnm.')) return;
    const ranges = Array.isArray(entry.ranges) ? entry.ranges.filter((r): r is string => typeof r === 'string' && r !== '') : [];
    if (ranges.length === 0) return;
    const id = `name_${i}`;
    names[id] = { id, name: entry.name, formulaOrRefString: ranges.join(','), localSheetId: WHOLE_WORKBOOK };
  });
  if (Object.keys(names).length === 0) return [];
  return [{ name: DEFINED_NAMES_RESOURCE, data: JSON.stringify(names) }];
}
