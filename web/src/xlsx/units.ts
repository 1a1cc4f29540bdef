// A file's column width counts characters of the default font, its row height
// points; the grid uses pixels.

export function columnPixelsFromChars(chars: number): number {
  return Math.round(chars * 7 + 5);
}

export function rowPixelsFromPoints(points: number): number {
  return Math.round(points * 1.333);
}

export function columnCharsFromPixels(px: number): number {
  return Math.max(1, (px - 5) / 7);
}

export function rowPointsFromPixels(px: number): number {
  return px / 1.333;
}
