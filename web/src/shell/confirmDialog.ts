/**
 * Asks the person a yes/no question with the window's `confirm`. In the
 * application that is the dialog plugin's, which answers with a promise (a
 * promise is always truthy, so `!confirm(...)` would never stop anything);
 * Chromium's blocks and answers a boolean. Both are awaited here.
 */
export async function confirmed(message: string): Promise<boolean> {
  const ask = window.confirm as (text: string) => boolean | Promise<boolean>;
  return (await ask(message)) === true;
}
