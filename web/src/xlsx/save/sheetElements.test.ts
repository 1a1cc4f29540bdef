import { describe, expect, it } from 'vitest';
import { withColumns, withFreeze, withMerges, type ColumnEdit } from './sheetElements';

const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
const sheet = (body: string) => `<?xml version="1.0"?>\n<worksheet ${NS}>${body}</worksheet>`;
const prefixed = (body: string) => `<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">${body}</x:worksheet>`;
const DATA = '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>';
// Markup an edit must not read as an element: a comment and text that look like one.
const DECOY = '<!-- <cols><col min="1" max="1"/></cols> <mergeCells/> --><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&lt;pane/&gt; &lt;/cols&gt;</t></is></c></row></sheetData>';

describe('columns, panes and merges of a sheet', () => {
  it.each<[string, string, (xml: string) => string, string]>([
    ['a width for a column with no record', sheet(DATA), (x) => withColumns(x, new Map([[2, { width: 20 }]])), sheet('<cols><col min="3" max="3" width="20" customWidth="1"/></cols>' + DATA)],
    [
      'a record split around the edited column, the list keeping its tag',
      sheet('<cols  spare="1"><col min="1" max="5" width="9" style="3"/></cols>' + DATA),
      (x) => withColumns(x, new Map<number, ColumnEdit>([[2, { hidden: true }]])),
      sheet('<cols  spare="1"><col min="1" max="2" width="9" style="3"/><col min="3" max="3" width="9" style="3" hidden="1"/><col min="4" max="5" width="9" style="3"/></cols>' + DATA),
    ],
    ['columns inserted before sheetData, after a comment that looks like them', sheet(DECOY), (x) => withColumns(x, new Map([[0, { width: 5 }]])), sheet('<!-- <cols><col min="1" max="1"/></cols> <mergeCells/> --><cols><col min="1" max="1" width="5" customWidth="1"/></cols>' + DECOY.slice(DECOY.indexOf('<sheetData>')))],
    ['columns of a prefixed sheet', prefixed(DATA.split('<').join('<x:').split('<x:/').join('</x:')), (x) => withColumns(x, new Map([[0, { width: 5 }]])), prefixed('<x:cols><x:col min="1" max="1" width="5" customWidth="1"/></x:cols>' + DATA.split('<').join('<x:').split('<x:/').join('</x:'))],
    [
      'a view frozen: its pane and selections replaced, its other children kept',
      sheet('<sheetViews><sheetView tabSelected="1" workbookViewId="0"><pane ySplit="1" topLeftCell="A2" state="frozen"/><selection pane="bottomLeft" activeCell="A5" sqref="A5"/><extLst/></sheetView></sheetViews>' + DATA),
      (x) => withFreeze(x, 2, 1),
      sheet('<sheetViews><sheetView tabSelected="1" workbookViewId="0"><pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/><extLst/></sheetView></sheetViews>' + DATA),
    ],
    ['a view unfrozen', sheet('<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" state="frozen"/></sheetView></sheetViews>' + DATA), (x) => withFreeze(x, 0, 0), sheet('<sheetViews><sheetView workbookViewId="0"></sheetView></sheetViews>' + DATA)],
    ['a sheet without views frozen', sheet('<dimension ref="A1"/>' + DATA), (x) => withFreeze(x, 1, 0), sheet('<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>' + DATA)],
    [
      'a merge added after the kept ones, in order before later elements',
      sheet(DATA + '<mergeCells count="1"><mergeCell ref="A8:B9" /></mergeCells><pageMargins left="0.7"/>'),
      (x) => withMerges(x, [{ range: '$C$1:D2', merge: true }, { range: 'A1:B1', merge: false }]),
      sheet(DATA + '<mergeCells count="2"><mergeCell ref="A8:B9" /><mergeCell ref="C1:D2"/></mergeCells><pageMargins left="0.7"/>'),
    ],
    ['a merge into a sheet with none, placed before what follows merges', sheet(DECOY + '<pageMargins left="0.7"/>'), (x) => withMerges(x, [{ range: 'A1:A2', merge: true }]), sheet(DECOY + '<mergeCells count="1"><mergeCell ref="A1:A2"/></mergeCells><pageMargins left="0.7"/>')],
    ['the last merge removed, and one overlapping another not added', sheet(DATA + '<mergeCells count="1"><mergeCell ref="A1:B2"/></mergeCells>'), (x) => withMerges(x, [{ range: 'B2:C3', merge: true }, { range: 'A1:B2', merge: false }]), sheet(DATA)],
  ])('%s', (_, xml, edit, expected) => {
    expect(edit(xml)).toBe(expected);
  });
});
