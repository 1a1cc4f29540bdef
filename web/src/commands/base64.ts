const PIECE = 32768;

/**
 * Standard padded base64 of the bytes. The bytes become a one-character-per-byte
 * text in pieces, so a large workbook never turns into one call with millions
 * of arguments.
 */
export function base64FromBytes(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += PIECE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + PIECE) as unknown as number[]);
  }
  return btoa(binary);
}

/** Standard base64 decoding, one byte per decoded character. */
export function bytesFromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
