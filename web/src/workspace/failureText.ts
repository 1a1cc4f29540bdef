/** The text a toast shows for a failure: a command's error text as it is, "Error: <message>" for the page's own errors. */
export function failureText(err: unknown): string {
  return String(err);
}
