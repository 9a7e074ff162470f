// Starts quillonix-computer-use-mcp over Streamable HTTP for a test: a token
// in an owner-only file, a port the system picks (read back from the line the
// server writes to standard error), and the server killed when the test ends.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export function writeTokenFile(token) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'qxmcp-http-'));
  const file = path.join(directory, 'token');
  fs.writeFileSync(file, `${token}\n`, { mode: 0o600 });
  return { file, remove: () => fs.rmSync(directory, { recursive: true, force: true }) };
}

// Resolves once `pattern` shows up in the text `stream` has written so far.
export function waitForOutput(stream, pattern, timeoutMs = 20000) {
  let seen = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${pattern} within ${timeoutMs} ms; saw:\n${seen}`)), timeoutMs);
    stream.on('data', (chunk) => {
      seen += chunk;
      const match = seen.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
  });
}

export async function startHttpServer({ executable, env = {}, args = [] } = {}) {
  const token = `t-${Math.random().toString(36).slice(2)}-${Date.now()}`;
  const tokenFile = writeTokenFile(token);
  const child = spawn(executable, ['--http', '127.0.0.1:0', '--token-file', tokenFile.file, ...args], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: process.env.HOME ?? '/tmp', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const [, url] = await waitForOutput(child.stderr, /serving MCP at (http:\/\/\S+)\n/);
  return {
    url,
    token,
    child,
    exited,
    output: () => ({ stdout, stderr }),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const status = await exited;
      tokenFile.remove();
      return status;
    },
  };
}

export function connectClient(url, token, name = 'quillonix-http-test') {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: token === undefined ? {} : { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name, version: '1.0.0' });
  return { client, transport, connected: client.connect(transport) };
}

export function initializeBody(id = 1) {
  return JSON.stringify({
    jsonrpc: '2.0', id, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
  });
}
