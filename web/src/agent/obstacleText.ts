import { rectA1 } from '../grid/footprint';
import { PERSON } from '../grid/stepHistory';
import type { StepObstacle } from '../grid/types';

const PLACES_SHOWN = 6;
const PROMPT_SHOWN = 40;

function placeText(o: StepObstacle): string {
  const sheet = o.sheet === '' ? 'the workbook' : o.sheet;
  if (o.where === 'sheet') return `${sheet} (its rows, columns or the sheet itself)`;
  if (o.where === 'name') return `${sheet} (its name or frozen panes)`;
  return `${sheet}!${rectA1(o.where)}`;
}

function authorText(author: string, promptOf: (batchId: string) => string | null): string {
  if (author === PERSON) return 'your own edits';
  const prompt = (promptOf(author) ?? '').trim();
  if (prompt === '') return 'a later request';
  return `the request "${prompt.length > PROMPT_SHOWN ? `${prompt.slice(0, PROMPT_SHOWN - 1)}…` : prompt}"`;
}

/**
 * Names the later edits that keep a batch from being taken back or done
 * again, by author and place: "your own edits at Sheet1!A1; the request
 * "Add totals" at Sheet1 (its rows, columns or the sheet itself)".
 */
export function obstacleText(obstacles: StepObstacle[], promptOf: (batchId: string) => string | null): string {
  const byAuthor = new Map<string, string[]>();
  for (const o of obstacles) {
    const places = byAuthor.get(o.author) ?? [];
    const place = placeText(o);
    if (!places.includes(place)) places.push(place);
    byAuthor.set(o.author, places);
  }
  let left = PLACES_SHOWN;
  const parts: string[] = [];
  let hidden = 0;
  for (const [author, places] of byAuthor) {
    const shown = places.slice(0, Math.max(left, 1));
    left -= shown.length;
    hidden += places.length - shown.length;
    parts.push(`${authorText(author, promptOf)} at ${shown.join(', ')}`);
  }
  return parts.join('; ') + (hidden > 0 ? ` and ${hidden} more` : '');
}
