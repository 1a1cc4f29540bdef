import { describe, expect, it } from 'vitest';
import { base64FromBytes, bytesFromBase64 } from './base64';

function pseudoRandomBytes(n: number): Uint8Array {
  const out = new Uint8Array(n);
  let x = 12345;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

describe('base64', () => {
  it.each([0, 1, 2, 3, 32767, 32768, 65537, 200_000])('round-trips %i bytes as standard padded base64', (n) => {
    const bytes = pseudoRandomBytes(n);
    const text = base64FromBytes(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect(Buffer.from(bytesFromBase64(text)).equals(Buffer.from(bytes))).toBe(true);
  });

  it('encodes zero bytes as empty text', () => {
    expect(base64FromBytes(new Uint8Array())).toBe('');
  });
});
