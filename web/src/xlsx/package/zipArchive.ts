import { Inflate, deflateRaw } from 'pako';
import { crc32 } from './crc32';
import { refusals } from './importLimits';

/** One entry of a zip archive as its central directory describes it. */
export interface ZipEntry {
  name: string;
  method: number;
  flags: number;
  crc: number;
  compressedSize: number;
  uncompressedSize: number;
  localHeaderOffset: number;
  modTime: number;
  modDate: number;
}

const EOCD = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const STORED = 0;
const DEFLATED = 8;
const utf8 = new TextDecoder('utf-8', { fatal: true });
const utf8Encoder = new TextEncoder();
const UTF8_NAMES = 0x0800;
// The characters of bytes 0x80-0xFF in code page 437, which zip names use
// when their entry does not say they are UTF-8.
const CP437_HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ';

/** An entry's name: UTF-8 when its flags say so, else code page 437. */
function entryName(bytes: Uint8Array, flags: number): string {
  if (flags & UTF8_NAMES) {
    try {
      return utf8.decode(bytes);
    } catch {
      throw refusals.badPartName();
    }
  }
  let name = '';
  for (const b of bytes) name += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
  return name;
}

// A password-protected workbook is not a zip but a compound file holding the
// encrypted package under this name (UTF-16).
const COMPOUND_FILE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const ENCRYPTED_PACKAGE = new Uint8Array([...'EncryptedPackage'].flatMap((c) => [c.charCodeAt(0), 0]));

function isEncryptedWorkbook(bytes: Uint8Array): boolean {
  if (bytes.length < COMPOUND_FILE.length || COMPOUND_FILE.some((b, i) => bytes[i] !== b)) return false;
  const first = ENCRYPTED_PACKAGE[0];
  for (let i = bytes.indexOf(first); i >= 0; i = bytes.indexOf(first, i + 1)) {
    let j = 1;
    while (j < ENCRYPTED_PACKAGE.length && bytes[i + j] === ENCRYPTED_PACKAGE[j]) j++;
    if (j === ENCRYPTED_PACKAGE.length) return true;
  }
  return false;
}

function view(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

/**
 * The entries of a zip archive, read from its central directory only (no
 * part is inflated). Refuses anything that is not a plain zip, and more than
 * `maxEntries` entries before reading them.
 */
export function readZipIndex(bytes: Uint8Array, maxEntries: number): ZipEntry[] {
  const dv = view(bytes);
  const lowest = Math.max(0, bytes.length - 22 - 0xffff);
  let eocd = -1;
  for (let i = bytes.length - 22; i >= lowest; i--) {
    if (dv.getUint32(i, true) === EOCD) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) throw isEncryptedWorkbook(bytes) ? refusals.encrypted() : refusals.notZip();
  const count = dv.getUint16(eocd + 10, true);
  const size = dv.getUint32(eocd + 12, true);
  const offset = dv.getUint32(eocd + 16, true);
  // A count of 0xffff means the archive's real count is in a zip64 record:
  // far more parts than any workbook has.
  if (count > maxEntries || count === 0xffff) throw refusals.tooManyParts(maxEntries);
  if (offset + size > eocd) throw refusals.notZip();
  const entries: ZipEntry[] = [];
  let p = offset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > eocd || dv.getUint32(p, true) !== CENTRAL) throw refusals.notZip();
    const nameLength = dv.getUint16(p + 28, true);
    const extraLength = dv.getUint16(p + 30, true);
    const commentLength = dv.getUint16(p + 32, true);
    const flags = dv.getUint16(p + 8, true);
    entries.push({
      flags,
      method: dv.getUint16(p + 10, true),
      modTime: dv.getUint16(p + 12, true),
      modDate: dv.getUint16(p + 14, true),
      crc: dv.getUint32(p + 16, true),
      compressedSize: dv.getUint32(p + 20, true),
      uncompressedSize: dv.getUint32(p + 24, true),
      localHeaderOffset: dv.getUint32(p + 42, true),
      name: entryName(bytes.subarray(p + 46, p + 46 + nameLength), flags),
    });
    p += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** Where an entry's compressed bytes lie in the archive; refuses an entry whose local header is broken. */
export function dataRange(bytes: Uint8Array, entry: ZipEntry): [number, number] {
  const dv = view(bytes);
  const at = entry.localHeaderOffset;
  if (at + 30 > bytes.length || dv.getUint32(at, true) !== LOCAL) throw refusals.damaged(entry.name);
  const start = at + 30 + dv.getUint16(at + 26, true) + dv.getUint16(at + 28, true);
  const end = start + entry.compressedSize;
  if (end > bytes.length) throw refusals.damaged(entry.name);
  return [start, end];
}

/** A running count of inflated bytes, shared by every part of one archive. */
export interface InflateBudget {
  remaining: number;
  onExceeded(): Error;
}

/**
 * The uncompressed bytes of an entry. Inflation stops as soon as the output
 * passes the budget, whatever size the entry declares.
 */
export function inflateEntry(bytes: Uint8Array, entry: ZipEntry, budget: InflateBudget): Uint8Array {
  if (entry.uncompressedSize > budget.remaining) throw budget.onExceeded();
  const [start, end] = dataRange(bytes, entry);
  const data = bytes.subarray(start, end);
  if (entry.method === STORED) {
    budget.remaining -= data.length;
    if (budget.remaining < 0) throw budget.onExceeded();
    return data;
  }
  if (entry.method !== DEFLATED) throw refusals.damaged(entry.name);
  const chunks: Uint8Array[] = [];
  let total = 0;
  let exceeded = false;
  const inflater = new Inflate({ raw: true, chunkSize: 64 * 1024 });
  inflater.onData = (chunk) => {
    total += chunk.length;
    if (total > budget.remaining) exceeded = true;
    else chunks.push(chunk);
  };
  inflater.onEnd = () => {};
  const step = 256 * 1024;
  for (let p = 0; p < data.length && !exceeded && !inflater.ended; p += step) {
    inflater.push(data.subarray(p, Math.min(data.length, p + step)), p + step >= data.length);
    if (inflater.err) throw refusals.damaged(entry.name);
  }
  if (exceeded) throw budget.onExceeded();
  budget.remaining -= total;
  return concatBytes(chunks);
}

/** The pieces one after another (the piece itself when there is one). */
export function concatBytes(pieces: Uint8Array[]): Uint8Array {
  if (pieces.length === 1) return pieces[0];
  let total = 0;
  for (const p of pieces) total += p.length;
  const out = new Uint8Array(total);
  let o = 0;
  for (const p of pieces) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

/** An entry of an archive being written: new content, or an entry carried over unchanged. */
export type ZipPart =
  | { name: string; data: Uint8Array; store?: boolean }
  | { name: string; from: ZipEntry; source: Uint8Array }
  | { name: string; deflated: Uint8Array; crc: number; size: number };

/**
 * Writes a zip archive. A carried-over entry keeps its compressed bytes as
 * they were (no inflation, no new compression); new content is deflated
 * unless it asks to be stored.
 */
export function writeZip(parts: ZipPart[]): Uint8Array {
  interface Placed {
    name: Uint8Array;
    method: number;
    crc: number;
    compressedSize: number;
    uncompressedSize: number;
    modTime: number;
    modDate: number;
    offset: number;
    data: Uint8Array;
  }
  const placed: Placed[] = [];
  let offset = 0;
  for (const part of parts) {
    const name = utf8Encoder.encode(part.name);
    let entry: Omit<Placed, 'offset' | 'name'>;
    if ('from' in part) {
      const [start, end] = dataRange(part.source, part.from);
      entry = {
        method: part.from.method,
        crc: part.from.crc,
        compressedSize: part.from.compressedSize,
        uncompressedSize: part.from.uncompressedSize,
        modTime: part.from.modTime,
        modDate: part.from.modDate,
        data: part.source.subarray(start, end),
      };
    } else if ('deflated' in part) {
      entry = {
        method: DEFLATED,
        crc: part.crc,
        compressedSize: part.deflated.length,
        uncompressedSize: part.size,
        modTime: 0,
        modDate: (1 << 5) | 1,
        data: part.deflated,
      };
    } else {
      const data = part.store ? part.data : deflateRaw(part.data, { level: 6 });
      entry = {
        method: part.store ? STORED : DEFLATED,
        crc: crc32(part.data),
        compressedSize: data.length,
        uncompressedSize: part.data.length,
        modTime: 0,
        modDate: (1 << 5) | 1, // 1980-01-01, the format's first day
        data,
      };
    }
    placed.push({ ...entry, name, offset });
    offset += 30 + name.length + entry.data.length;
  }
  let centralSize = 0;
  for (const p of placed) centralSize += 46 + p.name.length;
  const out = new Uint8Array(offset + centralSize + 22);
  const dv = view(out);
  for (const p of placed) {
    let q = p.offset;
    dv.setUint32(q, LOCAL, true);
    dv.setUint16(q + 4, 20, true);
    dv.setUint16(q + 6, 0x0800, true); // names are UTF-8; sizes are in this header
    dv.setUint16(q + 8, p.method, true);
    dv.setUint16(q + 10, p.modTime, true);
    dv.setUint16(q + 12, p.modDate, true);
    dv.setUint32(q + 14, p.crc, true);
    dv.setUint32(q + 18, p.compressedSize, true);
    dv.setUint32(q + 22, p.uncompressedSize, true);
    dv.setUint16(q + 26, p.name.length, true);
    dv.setUint16(q + 28, 0, true);
    out.set(p.name, q + 30);
    out.set(p.data, q + 30 + p.name.length);
  }
  let q = offset;
  for (const p of placed) {
    dv.setUint32(q, CENTRAL, true);
    dv.setUint16(q + 4, 20, true);
    dv.setUint16(q + 6, 20, true);
    dv.setUint16(q + 8, 0x0800, true);
    dv.setUint16(q + 10, p.method, true);
    dv.setUint16(q + 12, p.modTime, true);
    dv.setUint16(q + 14, p.modDate, true);
    dv.setUint32(q + 16, p.crc, true);
    dv.setUint32(q + 20, p.compressedSize, true);
    dv.setUint32(q + 24, p.uncompressedSize, true);
    dv.setUint16(q + 28, p.name.length, true);
    dv.setUint32(q + 42, p.offset, true);
    out.set(p.name, q + 46);
    q += 46 + p.name.length;
  }
  dv.setUint32(q, EOCD, true);
  dv.setUint16(q + 8, placed.length, true);
  dv.setUint16(q + 10, placed.length, true);
  dv.setUint32(q + 12, centralSize, true);
  dv.setUint32(q + 16, offset, true);
  return out;
}
