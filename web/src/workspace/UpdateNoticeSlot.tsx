import { UpdateToast } from './UpdateToast';

/** Where the update notice mounts, beside the status bar (it positions itself above it). */
export function UpdateNoticeSlot() {
  return <UpdateToast />;
}
