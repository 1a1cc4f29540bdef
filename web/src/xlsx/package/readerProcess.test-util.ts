// Runs the reader worker's work on one file in a process of its own and
// prints each message it posts to the page as a line of JSON (the record
// parsed back from its text). Started by readInBoundedProcess.
import { readFileSync } from 'node:fs';
import { readWorkbook } from '../readWorkbook';

const path = process.argv.slice(2).filter((a) => a !== '--')[0];
await readWorkbook(new Uint8Array(readFileSync(path)), (message) => {
  if (message.kind === 'read') {
    const record = typeof message.record === 'string' ? JSON.parse(message.record) : message.record;
    process.stdout.write(JSON.stringify({ kind: 'read', record, facts: message.facts }) + '\n');
  } else if (message.kind === 'baseline') process.stdout.write(JSON.stringify({ kind: 'baseline' }) + '\n');
  else process.stdout.write(JSON.stringify(message) + '\n');
});
