/** Days between the 1900 and the 1904 date systems' day zero. */
export const DAYS_1900_TO_1904 = 1462;

/**
 * Whether a number format shows a calendar date (a year, a day, or a month
 * name), rather than only a time or a duration such as "[h]:mm:ss". Text in
 * quotes, escaped characters and [..] sections do not count.
 */
export function hasDateParts(pattern: unknown): boolean {
  if (typeof pattern !== 'string') return false;
  const bare = pattern.replace(/\[[^\]]*]/g, '').replace(/"[^"]*"/g, '').replace(/\\./g, '');
  return /[yYdD]|mmm/i.test(bare);
}
