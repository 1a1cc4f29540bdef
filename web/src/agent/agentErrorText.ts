/**
 * A model service's failure in words a person reads: the native side passes
 * the service's status and its answer as it came ("Claude API error 529
 * <unknown status code>: {"type":"error","error":{...,"message":"Overloaded"}}");
 * this keeps the status and the service's own message and drops the JSON.
 */

const STATUS_WORDS: Record<number, string> = {
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  408: 'Request Timeout',
  413: 'Request Too Large',
  429: 'Too Many Requests',
  500: 'Internal Server Error',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout',
  529: 'Overloaded',
};

function serviceMessage(body: unknown): string | null {
  if (typeof body === 'string') return body.trim() || null;
  if (!body || typeof body !== 'object') return null;
  const record = body as Record<string, unknown>;
  for (const key of ['error', 'message', 'detail']) {
    const found = serviceMessage(record[key]);
    if (found) return found;
  }
  return null;
}

export function readableAgentError(message: string): string {
  const m = /^(.*?\berror) (\d{3})(?: [^:{]*)?: ([\s\S]*)$/.exec(message.trim());
  if (!m) return message;
  const [, lead, code, rest] = m;
  let said: string | null = rest.trim();
  if (said.startsWith('{')) {
    try {
      said = serviceMessage(JSON.parse(said));
    } catch {
      said = null;
    }
  }
  const status = STATUS_WORDS[Number(code)] ? `${code} (${STATUS_WORDS[Number(code)]})` : code;
  return said ? `${lead} ${status}: ${said}` : `${lead} ${status}`;
}
