/**
 * Where the update notice mounts, beside the status bar (it positions itself
 * above it). Renders nothing until the notice exists.
 */
export function UpdateNoticeSlot() {
  return null;
}
