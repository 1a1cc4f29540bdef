import { describe, expect, it } from 'vitest';
import { tokenizeFormula, type FormulaToken } from './formulaTokens';

// A compact view of a token: references and names with the sheets they name.
function shown(t: FormulaToken): string {
  if (t.kind === 'reference' || t.kind === 'name' || t.kind === 'error') {
    const sheet = t.sheet ? `${t.sheet.book ?? ''}${t.sheet.first}${t.sheet.last !== null ? `:${t.sheet.last}` : ''}|` : '';
    return `${t.kind}(${sheet}${t.kind === 'reference' ? t.text.slice(t.sheet?.text.length ?? 0) : t.text})`;
  }
  return t.kind === 'space' || t.kind === 'operator' ? t.text : `${t.kind}(${t.text})`;
}

describe('formula tokens', () => {
  it.each([
    ['A1+$B$2*Sheet1!C3', 'reference(A1) + reference($B$2) * reference(Sheet1|C3)'],
    ["'Bob''s'!A1:B2&'P&L'!$1:$6", "reference(Bob's|A1:B2) & reference(P&L|$1:$6)"],
    ['Données!A1+Sheet・1!B:C', 'reference(Données|A1) + reference(Sheet・1|B:C)'],
    ['SUM(Sheet1:Sheet3!C1)', 'function(SUM) ( reference(Sheet1:Sheet3|C1) )'],
    ["SUM('Jan 1:Mar 1'!C1)", 'function(SUM) ( reference(Jan 1:Mar 1|C1) )'],
    ['RANK(A1,(B1,B2,B3),1)', 'function(RANK) ( reference(A1) , ( reference(B1) , reference(B2) , reference(B3) ) , number(1) )'],
    ['(C3:D4 D4:E5)', '( reference(C3:D4)   reference(D4:E5) )'],
    ['L11-(-4,3)', 'reference(L11) - ( - number(4) , number(3) )'],
    ['"a\nA1"&A2', 'string("a\nA1") & reference(A2)'],
    ['"say ""A1"""&A2', 'string("say ""A1""") & reference(A2)'],
    ['SUM(Sales[Q1])+Sales[[#Totals],[Q2]]+[@Q3]', 'function(SUM) ( structured(Sales[Q1]) ) + structured(Sales[[#Totals],[Q2]]) + structured([@Q3])'],
    ['{1,2;3,4}*2', '{ number(1) , number(2) ; number(3) , number(4) } * number(2)'],
    ['IF(A1,#N/A,Sheet2!#REF!)', 'function(IF) ( reference(A1) , error(#N/A) , error(Sheet2|Sheet2!#REF!) )'],
    ['LOG10(4)+XFE2+A1048577+XFD1048576', 'function(LOG10) ( number(4) ) + name(XFE2) + name(A1048577) + reference(XFD1048576)'],
    ['Sheet2!Rate*2+TRUE', 'name(Sheet2|Sheet2!Rate) * number(2) + name(TRUE)'],
    ['[1]Sheet1!A1+[2]!Total', 'reference([1]Sheet1|A1) + name([2]|[2]!Total)'],
    ["'[1]Other book'!A1", 'reference([1]Other book|A1)'],
    ['A1:INDEX(B:B,2)', 'reference(A1) : function(INDEX) ( reference(B:B) , number(2) )'],
    ['1.5E+3+.5<>A2', 'number(1.5E+3) + number(.5) <> reference(A2)'],
  ])('%s', (formula, expected) => {
    const tokens = tokenizeFormula(formula);
    expect(tokens.map((t) => t.text).join('')).toBe(formula);
    expect(tokens.map(shown).join(' ')).toBe(expected);
  });
});
