/**
 * Release notes cut to at most `limit` characters: a longer text keeps its
 * first limit - 1 characters, without trailing whitespace, followed by "…".
 */
export function truncateNotes(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return text.slice(0, limit - 1).trimEnd() + '…';
}
