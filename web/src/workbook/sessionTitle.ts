const MAX_WORDS = 7;
const MAX_LENGTH = 42;

/** A short session title made from the first words of a prompt. */
export function heuristicSessionTitle(prompt: string): string {
  const text = prompt.trim().replace(/\s+/g, ' ');
  if (text === '') return 'Untitled session';

  let title = text.split(' ').slice(0, MAX_WORDS).join(' ');
  if (title.length > MAX_LENGTH) {
    const cut = title.slice(0, MAX_LENGTH);
    title = cut.replace(/\s+\S*$/, '') + '…';
  }
  title = title.replace(/[.,;:!?]+$/, '');
  return title.charAt(0).toUpperCase() + title.slice(1);
}
