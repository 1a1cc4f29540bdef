/** The unsaved-changes dialog's count line and primary button text. */
export function unsavedMessage(count: number): string {
  return count === 1 ? "There's one workbook with unsaved changes:" : `There are ${count} workbooks with unsaved changes:`;
}

export function saveButtonText(count: number, saving: boolean): string {
  if (saving) return 'Saving…';
  return count === 1 ? 'Save' : 'Save All';
}
