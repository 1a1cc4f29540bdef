import { describe, expect, it } from 'vitest';
import { alpha, color } from './tokens';

describe('alpha', () => {
  it.each([
    [color.brand, 0.2, 'rgba(51, 99, 173, 0.2)'],
    [color.onFill, 0.05, 'rgba(255, 255, 255, 0.05)'],
    [color.shadow, 0.55, 'rgba(0, 0, 0, 0.55)'],
    [color.successTint, 0.08, 'rgba(34, 197, 94, 0.08)'],
  ])('writes %s at %s as %s', (hex, opacity, expected) => {
    expect(alpha(hex, opacity)).toBe(expected);
  });
});
