/**
 * The dark palette and type of the application's own screens (chat panel,
 * settings, sign-in and onboarding, workspace chrome). Every colour is stated
 * here once, by what it is for; the style files refer to these names, so a
 * colour change is one edit.
 */

export const color = {
  // Text, brightest first.
  textTitle: '#f4f4f4',
  textStrong: '#e4e4e4',
  text: '#d4d4d4',
  textCode: '#c4c4c4',
  textSecondary: '#b3b3b3',
  textMuted: '#9b9b9b',
  /** Help and skip texts on the page background (5.2:1). */
  textHelp: '#8f8f8f',
  textQuiet: '#8c8c8c',
  textFaint: '#7c7c7c',
  textDim: '#6f6f6f',
  placeholder: '#8a8a8a',
  link: '#7aa7ec',
  textGhost: '#666',
  onFill: '#fff',

  // Surfaces, darkest first.
  inset: '#161616',
  sidebar: '#1a1a1a',
  base: '#1e1e1e',
  card: '#1f1f20',
  tabHover: '#222',
  rowHover: '#232323',
  panel: '#252526',
  hoverFill: '#2a2a2a',
  bubble: '#2d2d2d',
  raised: '#3a3a3a',

  // Lines.
  divider: '#2a2a2a',
  border: '#333',
  bubbleBorder: '#353535',
  strongBorder: '#3a3a3a',
  controlBorder: '#444',
  quiet: '#555',

  // The brand blue and its hover.
  brand: '#3363ad',
  brandHover: '#4275c4',
  brandLight: '#5687cf',

  // Information (selection, fetched pages, streaming).
  info: '#93c5fd',
  infoFill: '#1d2c3a',
  infoBorder: '#2a3f5a',
  infoBadge: '#1f2c3a',

  // Success (accepted, signed in, auto-apply).
  success: '#86efac',
  successSolid: '#16a34a',
  successSolidHover: '#15803d',
  successBadge: '#1f3a2a',
  successTint: '#22c55e',
  successIcon: '#4ade80',
  successAlertFill: '#17301f',
  successAlertText: '#bbf7d0',

  // Danger (rejected, errors, stop, discard).
  danger: '#fca5a5',
  dangerBright: '#f87171',
  dangerSolid: '#ef4444',
  dangerBorder: '#7f1d1d',
  dangerFill: '#3a1f1f',
  dangerField: '#fc8181',
  dangerAlertText: '#fecaca',

  // Warning (pending).
  warning: '#fde68a',
  warningFill: '#3a311f',
  warningIcon: '#f59e0b',

  // The update notice's own blue.
  update: '#2563eb',
  updateHover: '#1d4ed8',

  shadow: '#000',
} as const;

/** A palette colour (`#rgb` or `#rrggbb`) at an opacity, as `rgba(r, g, b, a)`. */
export function alpha(hex: string, opacity: number): string {
  const digits = hex.slice(1);
  const full = digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits;
  const [r, g, b] = [0, 2, 4].map((i) => Number.parseInt(full.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${opacity})`;
}

export const font = {
  /** Account values, keys, paths, cell addresses, figures. */
  mono: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
} as const;
