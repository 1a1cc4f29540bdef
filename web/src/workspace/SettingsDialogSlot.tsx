import type { WorkbookTab } from '../workbook/records';

export interface SettingsDialogSlotProps {
  open: boolean;
  onClose(): void;
  tabs: WorkbookTab[];
}

/**
 * Where the settings dialog mounts; the header's Settings button opens it.
 * Renders nothing until the dialog exists.
 */
export function SettingsDialogSlot(_props: SettingsDialogSlotProps) {
  return null;
}
