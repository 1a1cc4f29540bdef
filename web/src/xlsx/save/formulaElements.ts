import { escapeXmlText, unescapeXml } from '../package/packageXml';
import { TextEdits, XmlCursor } from '../package/xmlTokens';

/**
 * Elements whose text is a formula: a cell's formula and a chart's series
 * ("f", also "xm:f" inside the newer validations and conditional formats),
 * a conditional format's and a validation's ("formula", "formula1",
 * "formula2"), a defined name, a table's column formulas.
 */
export const FORMULA_ELEMENTS = new Set(['f', 'formula', 'formula1', 'formula2', 'definedName', 'calculatedColumnFormula', 'totalsRowFormula']);

/**
 * Calls `visit` for each formula element between `from` and `to` that holds
 * only text: with the tag, the formula (unescaped) and where its text lies.
 * An element holding other elements (a validation's "formula1" around its
 * "xm:f") is not one: the element inside it is.
 */
export function forEachFormulaText(
  xml: string,
  visit: (tag: { start: number; end: number; name: string }, formula: string, textStart: number, textEnd: number) => void,
  from = 0,
  to = xml.length,
  names: Set<string> = FORMULA_ELEMENTS,
): void {
  const cursor = new XmlCursor(xml, from, to);
  while (cursor.next()) {
    if (cursor.kind !== 'open' || !names.has(cursor.local)) continue;
    const tag = { start: cursor.start, end: cursor.end, name: cursor.name };
    const inside = cursor.advance();
    if (inside === null) return;
    if (inside === 'close' && cursor.name === tag.name) {
      visit(tag, '', tag.end, tag.end);
      continue;
    }
    if (inside !== 'text' || xml.startsWith('<![CDATA[', cursor.start)) {
      // The element inside is looked at in its turn.
      cursor.seek(cursor.start);
      continue;
    }
    const textStart = cursor.start;
    const textEnd = cursor.end;
    const after = cursor.advance();
    if (after === null) return;
    if (after === 'close' && cursor.name === tag.name) visit(tag, unescapeXml(xml.slice(textStart, textEnd)), textStart, textEnd);
    else cursor.seek(textEnd);
  }
}

/** The part with each formula element's text rewritten; texts `rewrite` leaves alone keep their bytes. */
export function rewriteFormulaTexts(xml: string, rewrite: (formula: string) => string, names?: Set<string>): string {
  const edits = new TextEdits();
  forEachFormulaText(
    xml,
    (_, formula, start, end) => {
      const out = rewrite(formula);
      if (out !== formula) edits.replace(start, end, escapeXmlText(out));
    },
    0,
    xml.length,
    names,
  );
  return edits.applyTo(xml);
}
