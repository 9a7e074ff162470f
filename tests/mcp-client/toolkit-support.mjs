// Shared by the toolkit additions' tests with the reference client: a PNG
// decoded as far as its pixels, and a connected client.
import assert from 'node:assert/strict';
import zlib from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

// Signature, header and the inflated image data holding exactly one filtered
// row per line; answers the header.
export function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  let offset = 8;
  let header;
  const data = [];
  for (;;) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9] };
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
    if (type === 'IEND') break;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[header.colour];
  const rowBytes = 1 + Math.ceil((header.width * channels * header.depth) / 8);
  assert.equal(zlib.inflateSync(Buffer.concat(data)).length, rowBytes * header.height, 'inflated image data');
  return { ...header, bytes: bytes.length };
}

export function text(result, index = 0) {
  assert.equal(result.content[index].type, 'text');
  return result.content[index].text;
}

export function facts(result) {
  assert.equal(result.isError, false, text(result));
  return JSON.parse(text(result, result.content.length > 1 && result.content[0].text.startsWith('App=') ? 1 : 0));
}

// The server on the desktop its environment names (`env`), or the built-in
// demo desktop.
export async function connect(t, env) {
  const server = process.env.QUILLONIX_MCP_EXECUTABLE;
  assert.ok(server, 'QUILLONIX_MCP_EXECUTABLE names the server');
  const transport = new StdioClientTransport({ command: server, args: [], env, stderr: 'pipe' });
  let serverErrors = '';
  transport.stderr?.on('data', (chunk) => { serverErrors += chunk; });
  const client = new Client({ name: 'quillonix-toolkit-test', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  return { client, errors: () => serverErrors };
}
