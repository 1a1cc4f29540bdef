/** Short "how long ago" texts of the sidebar and the status bar. Rounding is half up at every step. */

/**
 * The age of a session row, from its database time "YYYY-MM-DD HH:MM:SS" (UTC).
 * An unparsable time gives the empty text.
 */
export function formatSessionAge(updatedAt: string, now: number = Date.now()): string {
  const at = Date.parse(updatedAt.replace(' ', 'T') + 'Z');
  if (!Number.isFinite(at)) return '';
  const s = Math.round((now - at) / 1000);
  if (s < 60) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 48) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}

/** How long ago a tab was saved, from milliseconds since the epoch. */
export function formatSavedAgo(at: number, now: number = Date.now()): string {
  const s = Math.round((now - at) / 1000);
  if (s < 5) return 'just now';
  if (s < 60) return `${s}s ago`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  return `${Math.round(m / 60)}h ago`;
}
