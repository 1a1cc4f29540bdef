import { SettingsDialog } from '../settings/SettingsDialog';
import type { WorkbookTab } from '../workbook/records';

export interface SettingsDialogSlotProps {
  open: boolean;
  onClose(): void;
  tabs: WorkbookTab[];
}

/** Where the settings dialog mounts; the header's Settings button opens it. */
export function SettingsDialogSlot(props: SettingsDialogSlotProps) {
  return <SettingsDialog {...props} />;
}
