import { describe, expect, it } from 'vitest';
import type { CellMutation, ChangeBatch } from './records';
import { serializeChangeBatch } from './records';

describe('serializeChangeBatch', () => {
  it('writes batch and mutation keys in their fixed order, whatever order they were built in', () => {
    const formulaWrite = {
      old_formula: null,
      new_formula: '=SUM(A1:A3)',
      address: { col: 0, row: 3, sheet: 'Sheet1' },
      new_value: '=SUM(A1:A3)',
      old_value: 7,
      type: 'set_cell',
    } as unknown as CellMutation;
    const batch = {
      status: 'accepted',
      mutations: [formulaWrite, { name: 'New', type: 'create_sheet', tab_color: null } as unknown as CellMutation],
      created_at: '2024-01-15T10:00:00.000Z',
      justification: 'j',
      prompt: 'p',
      id: 'b1',
      agent_text: 'text',
    } as ChangeBatch;
    const text = serializeChangeBatch(batch);
    expect(text).toBe(
      '{"id":"b1","prompt":"p","justification":"j","mutations":[' +
        '{"type":"set_cell","address":{"sheet":"Sheet1","row":3,"col":0},"old_value":7,' +
        '"new_value":"=SUM(A1:A3)","new_formula":"=SUM(A1:A3)","old_formula":null},' +
        '{"type":"create_sheet","name":"New","tab_color":null}],' +
        '"status":"accepted","created_at":"2024-01-15T10:00:00.000Z","agent_text":"text"}',
    );
  });

  it('keeps a batch on one line and keeps unknown format keys', () => {
    const batch: ChangeBatch = {
      id: 'b',
      prompt: 'line one\nline two',
      justification: '',
      mutations: [
        {
          type: 'set_format',
          sheet: 'S',
          range: 'A1',
          cells: [{ row: 0, col: 0 }],
          old_format: [{ row: 0, col: 0, format: {} }],
          new_format: { bold: true, sparkle: 3 },
        },
      ],
      status: 'pending',
      created_at: '2024-01-15T10:00:00.000Z',
    };
    const text = serializeChangeBatch(batch);
    expect(text).not.toContain('\n');
    expect(JSON.parse(text).mutations[0].new_format).toEqual({ bold: true, sparkle: 3 });
  });
});
