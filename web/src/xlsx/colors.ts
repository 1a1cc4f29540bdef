import { CSS_COLOUR_NAMES } from './cssColourNames';

/** #RRGGBB from a file's ARGB text, or null when there is none to read. */
export function argbToHex(argb: unknown): string | null {
  if (typeof argb !== 'string' || argb.length < 6) return null;
  const rgb = argb.length === 8 ? argb.slice(2) : argb;
  return '#' + rgb.toUpperCase();
}

const byte = (n: number) =>
  Math.round(Math.min(255, Math.max(0, n)))
    .toString(16)
    .padStart(2, '0')
    .toUpperCase();

// One channel of rgb(): 0-255 or a percentage.
function channel(text: string): number | null {
  const m = /^(-?\d*\.?\d+)(%?)$/.exec(text);
  if (!m) return null;
  return m[2] ? (Number(m[1]) * 255) / 100 : Number(m[1]);
}

// An alpha value: 0-1 or a percentage; absent is opaque.
function alpha(text: string | undefined): number | null {
  if (text === undefined) return 255;
  const m = /^(-?\d*\.?\d+)(%?)$/.exec(text);
  if (!m) return null;
  return (m[2] ? Number(m[1]) / 100 : Number(m[1])) * 255;
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0) * 255, f(8) * 255, f(4) * 255];
}

// rgb()/rgba()/hsl()/hsla() with comma or space separated arguments.
function functionalToArgb(text: string): string | null {
  const m = /^(rgba?|hsla?)\(\s*([^)]*)\)$/.exec(text);
  if (!m) return null;
  const parts = m[2]
    .split(/\s*[,/]\s*|\s+/)
    .filter((p) => p !== '');
  if (parts.length !== 3 && parts.length !== 4) return null;
  const a = alpha(parts[3]);
  if (a === null) return null;
  let rgb: (number | null)[];
  if (m[1].startsWith('rgb')) {
    rgb = parts.slice(0, 3).map(channel);
  } else {
    const h = Number(parts[0].replace(/deg$/, ''));
    const s = /^(\d*\.?\d+)%$/.exec(parts[1]);
    const l = /^(\d*\.?\d+)%$/.exec(parts[2]);
    if (!Number.isFinite(h) || !s || !l) return null;
    rgb = hslToRgb(((h % 360) + 360) % 360, Number(s[1]) / 100, Number(l[1]) / 100);
  }
  if (rgb.some((v) => v === null || !Number.isFinite(v))) return null;
  return byte(a) + (rgb as number[]).map(byte).join('');
}

/**
 * ARGB text for the file from a colour as the tools accept it: RRGGBB and
 * AARRGGBB (the file's own form, alpha first), each with or without "#", CSS
 * #RGB and #RGBA, rgb()/rgba()/hsl()/hsla() and the CSS colour names.
 * Null when the colour cannot be read: the caller then leaves the file's
 * colour as it is rather than writing a wrong one.
 */
export function hexToArgb(colour: string): string | null {
  const text = String(colour ?? '')
    .trim()
    .toLowerCase();
  const hash = text.startsWith('#');
  const hex = hash ? text.slice(1) : text;
  if (/^[0-9a-f]+$/.test(hex)) {
    if (hex.length === 6) return 'FF' + hex.toUpperCase();
    if (hex.length === 8) return hex.toUpperCase();
    if (hash && (hex.length === 3 || hex.length === 4)) {
      const [r, g, b, a = 'f'] = hex.split('');
      return (a + a + r + r + g + g + b + b).toUpperCase();
    }
    return null;
  }
  const named = CSS_COLOUR_NAMES[text];
  if (named) return 'FF' + named;
  return functionalToArgb(text);
}
