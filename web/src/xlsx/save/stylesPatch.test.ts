import { describe, expect, it } from 'vitest';
import type { CellFormat } from '../../workbook/records';
import { StylesPatch } from './stylesPatch';

const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
// Written as a person's file is: line breaks and indentation between the records.
const STYLES = `<?xml version="1.0"?>
<styleSheet ${NS}>
  <!-- <fonts count="9"><font/></fonts> -->
  <fonts count="1">
    <font><sz val="11"/><name val="Calibri"/></font>
  </fonts>
  <fills count="1">
    <fill><patternFill patternType="none"/></fill>
  </fills>
  <borders count="1"><border/></borders>
  <cellXfs count="2">
    <xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>
    <xf numFmtId="0" fontId="0" fillId="0" borderId="0"><alignment horizontal="left" textRotation="90"/></xf>
  </cellXfs>
</styleSheet>`;

interface Case {
  xml: string;
  from: number;
  format: CellFormat;
  background?: string;
  /** The part after the edit: the file's own text with these replacements, in order. */
  changes: [string, string][];
  index: number;
}

const CASES: Record<string, Case> = {
  'bold: a new font and style at the ends of their lists, every other byte kept': {
    xml: STYLES,
    from: 0,
    format: { bold: true },
    changes: [
      ['<fonts count="1">', '<fonts count="2">'],
      ['</font>\n  </fonts>', '</font>\n  <font><sz val="11"/><name val="Calibri"/><b/></font></fonts>'],
      ['<cellXfs count="2">', '<cellXfs count="3">'],
      ['</xf>\n  </cellXfs>', '</xf>\n  <xf numFmtId="0" fontId="1" fillId="0" borderId="0" applyFont="1"/></cellXfs>'],
    ],
    index: 2,
  },
  'a font name that reads as a replacement pattern, and a fill': {
    xml: STYLES,
    from: 0,
    format: { font_family: 'Cost $& $1' },
    background: '#FF0000',
    changes: [
      ['<fonts count="1">', '<fonts count="2">'],
      ['</font>\n  </fonts>', '</font>\n  <font><sz val="11"/><name val="Cost $&amp; $1"/></font></fonts>'],
      ['<fills count="1">', '<fills count="2">'],
      ['</fill>\n  </fills>', '</fill>\n  <fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/><bgColor indexed="64"/></patternFill></fill></fills>'],
      ['<cellXfs count="2">', '<cellXfs count="3">'],
      ['</xf>\n  </cellXfs>', '</xf>\n  <xf numFmtId="0" fontId="1" fillId="1" borderId="0" applyFont="1" applyFill="1"/></cellXfs>'],
    ],
    index: 2,
  },
  'an alignment changed in place, keeping its other attributes': {
    xml: STYLES,
    from: 1,
    format: { horizontal_align: 'center', wrap_text: true },
    changes: [
      ['<cellXfs count="2">', '<cellXfs count="3">'],
      [
        '</xf>\n  </cellXfs>',
        '</xf>\n  <xf numFmtId="0" fontId="0" fillId="0" borderId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center" textRotation="90" wrapText="1"/></xf></cellXfs>',
      ],
    ],
    index: 2,
  },
  'a number format in a file without a list of them: the list goes before the fonts': {
    xml: STYLES,
    from: 0,
    format: { number_format: '0.000 "kg"', vertical_align: 'middle' },
    changes: [
      ['  <fonts count="1">', '  <numFmts count="1"><numFmt numFmtId="164" formatCode="0.000 &quot;kg&quot;"/></numFmts><fonts count="1">'],
      ['<cellXfs count="2">', '<cellXfs count="3">'],
      [
        '</xf>\n  </cellXfs>',
        '</xf>\n  <xf numFmtId="164" fontId="0" fillId="0" borderId="0" applyFont="1" applyNumberFormat="1" applyAlignment="1"><alignment vertical="center"/></xf></cellXfs>',
      ],
    ],
    index: 2,
  },
  'a prefixed styles part: new elements under the same prefix': {
    xml: '<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:fonts count="1"><x:font/></x:fonts><x:cellXfs count="1"><x:xf fontId="0"/></x:cellXfs></x:styleSheet>',
    from: 0,
    format: { italic: true, horizontal_align: 'right' },
    changes: [
      ['<x:fonts count="1"><x:font/></x:fonts>', '<x:fonts count="2"><x:font/><x:font><x:i/></x:font></x:fonts>'],
      ['<x:cellXfs count="1"><x:xf fontId="0"/></x:cellXfs>', '<x:cellXfs count="2"><x:xf fontId="0"/><x:xf fontId="1" applyFont="1" applyAlignment="1"><x:alignment horizontal="right"/></x:xf></x:cellXfs>'],
    ],
    index: 1,
  },
};

describe('cell styles added to the file\'s own', () => {
  it.each(Object.entries(CASES))('%s', (_, c) => {
    const patch = new StylesPatch(c.xml);
    expect(patch.styleWith(c.from, c.format, c.background ?? null)).toBe(c.index);
    let expected = c.xml;
    for (const [from, to] of c.changes) {
      expect(expected.includes(from)).toBe(true);
      expected = expected.replace(from, () => to);
    }
    expect(patch.toXml()).toBe(expected);
  });

  it('leaves the part alone when no style was added, and reads number formats of the file', () => {
    const patch = new StylesPatch(STYLES.replace('  <fonts count="1">', () => '  <numFmts count="1"><numFmt numFmtId="170" formatCode="0.0%"/></numFmts><fonts count="1">').replace('<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>', () => '<xf numFmtId="170"/>'));
    expect(patch.numberFormatOf(0)).toBe('0.0%');
    expect(patch.numberFormatOf(1)).toBeNull();
    expect(patch.toXml()).toBeNull();
  });
});
