import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

/** One scripted answer of the fake backend's exchange; status 0 holds the request open, unanswered. */
export interface BackendAnswer {
  status: number;
  body: string;
}

export interface FakeBackend {
  host: string;
  /** The idToken of each exchange request, in order. */
  idTokens: string[];
  answer: BackendAnswer;
  close(): Promise<void>;
}

/** A stand-in for the product backend's token exchange on 127.0.0.1. */
export async function startFakeBackend(answer: BackendAnswer = { status: 200, body: '{}' }): Promise<FakeBackend> {
  const idTokens: string[] = [];
  const fake = { idTokens, answer } as FakeBackend;
  const server: Server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
      if (req.method === 'OPTIONS') return void res.writeHead(204).end();
      if (req.method !== 'POST' || req.url !== '/api/auth/google' || req.headers['content-type'] !== 'application/json') {
        return void res.writeHead(404).end();
      }
      try {
        idTokens.push(JSON.parse(body).idToken);
      } catch {
        idTokens.push('<unreadable>');
      }
      if (fake.answer.status === 0) return;
      res.writeHead(fake.answer.status, { 'Content-Type': 'application/json' }).end(fake.answer.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  fake.host = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  fake.close = () => new Promise((resolve) => server.close(() => resolve()));
  return fake;
}
