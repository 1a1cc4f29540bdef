/**
 * What to tell the person when the page was loaded again because its web
 * process ended (the native side adds `?recovered=<why>` to the page's
 * address); null for an ordinary start.
 */
export function recoveryNotice(search: string): { title: string; description: string } | null {
  const why = new URLSearchParams(search).get('recovered');
  if (why === null) return null;
  const cause =
    why === 'memory' ? 'ran out of memory' : why === 'ended' ? 'was ended' : 'stopped unexpectedly';
  return {
    title: `The workspace ${cause} and was loaded again`,
    description:
      'The open workbooks are opened again with their unsaved changes; changes of the last few seconds may be lost.',
  };
}
