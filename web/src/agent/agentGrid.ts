import type { WorkbookGridHandle } from '../grid/types';

/**
 * What the agent's code reads and edits of a tab's grid: the grid handle
 * without loading, saving and the person's own history. The test grid
 * implements all of it, holding writes the way the real grid does.
 */
export type AgentGrid = Omit<
  WorkbookGridHandle,
  'loadBytes' | 'exportBytes' | 'changeCount' | 'loadSnapshot' | 'hasHandEdit' | 'takeBackHandEdit' | 'onHandEdit'
>;

/** Whether the grid has a sheet of that exact name. */
export function hasSheet(grid: Pick<AgentGrid, 'getSheetNames'>, name: string): boolean {
  return grid.getSheetNames().includes(name);
}
