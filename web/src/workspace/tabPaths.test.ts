import { describe, expect, it } from 'vitest';
import { saveDialogDefault } from './tabPaths';

describe('saveDialogDefault', () => {
  it.each([
    // A file the save cannot overwrite starts in its own folder, as .xlsx.
    ['/home/ada/books/plan.xlsm', 'plan.xlsm', '/home/ada/books/plan.xlsx'],
    ['/home/ada/books/old.XLS', 'old.XLS', '/home/ada/books/old.xlsx'],
    ['/home/ada/books/no-extension', 'no-extension', '/home/ada/books/no-extension.xlsx'],
    ['/home/ada/books/v1.2.final.xlsb', 'v1.2.final.xlsb', '/home/ada/books/v1.2.final.xlsx'],
    // Save As of an .xlsx starts at the file itself.
    ['/home/ada/books/plan.xlsx', 'plan.xlsx', '/home/ada/books/plan.xlsx'],
    // Never saved: the name alone (the dialog picks the folder).
    ['untitled-1234abcd', 'Untitled-1234.xlsx', 'Untitled-1234.xlsx'],
  ])('%s -> %s', (path, filename, expected) => expect(saveDialogDefault({ path, filename })).toBe(expected));
});
