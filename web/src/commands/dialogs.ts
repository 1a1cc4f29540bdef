import { invoke } from '../native';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const EXCEL_FILTERS: FileFilter[] = [{ name: 'Excel', extensions: ['xlsx'] }];

/** The native open dialog; the chosen path(s), or null when cancelled. */
export function openFileDialog(options: { multiple?: boolean; filters?: FileFilter[]; defaultPath?: string }) {
  return invoke<string | string[] | null>('plugin:dialog|open', options);
}

/** The native save dialog; the chosen path, or null when cancelled. */
export function saveFileDialog(options: { defaultPath?: string; filters?: FileFilter[] }) {
  return invoke<string | null>('plugin:dialog|save', options);
}
