/** #RRGGBB from a file's ARGB text, or null when there is none to read. */
export function argbToHex(argb: unknown): string | null {
  if (typeof argb !== 'string' || argb.length < 6) return null;
  const rgb = argb.length === 8 ? argb.slice(2) : argb;
  return '#' + rgb.toUpperCase();
}

/** ARGB text for the file from a colour text; anything unreadable becomes opaque black. */
export function hexToArgb(colour: string): string {
  const text = colour.startsWith('#') ? colour.slice(1) : colour;
  if (/^[0-9a-fA-F]{6}$/.test(text)) return 'FF' + text.toUpperCase();
  if (/^[0-9a-fA-F]{8}$/.test(text)) return text.toUpperCase();
  return 'FF000000';
}
