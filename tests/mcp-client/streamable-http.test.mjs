// The reference MCP client over its Streamable HTTP transport drives
// quillonix-computer-use-mcp --http on the built-in demo desktop; and the
// server refuses what it must: no token, a foreign page, a second session,
// oversized requests, and survives clients that vanish mid-reply.
// QUILLONIX_MCP_EXECUTABLE names the server (CTest sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';

import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';

import { connectClient, initializeBody, startHttpServer } from './http-server.mjs';

const executable = process.env.QUILLONIX_MCP_EXECUTABLE;

function text(result, index) {
  assert.equal(result.content[index].type, 'text');
  return result.content[index].text;
}

function post(server, body, headers = {}) {
  return fetch(server.url, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Accept: 'application/json, text/event-stream',
      Authorization: `Bearer ${server.token}`,
      ...headers,
    },
    body,
  });
}

// Sends raw bytes on a fresh connection and collects what comes back until the server closes it.
function rawExchange(url, bytes, { timeoutMs = 15000 } = {}) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname);
    let received = Buffer.alloc(0);
    const timer = setTimeout(() => { socket.destroy(); reject(new Error('the server kept the connection open')); }, timeoutMs);
    socket.on('data', (chunk) => { received = Buffer.concat([received, chunk]); });
    socket.on('error', () => {});
    socket.on('close', () => { clearTimeout(timer); resolve(received.toString('latin1')); });
    socket.write(bytes, () => {});
  });
}

test('the reference client over Streamable HTTP drives the notes app of the demo desktop', async (t) => {
  assert.ok(executable, 'QUILLONIX_MCP_EXECUTABLE names the server');
  // No DISPLAY and no desktop file: the demo desktop.
  const server = await startHttpServer({ executable });
  t.after(() => server.stop());
  const { client, transport, connected } = connectClient(server.url, server.token);
  let agreedVersion;
  const setProtocolVersion = transport.setProtocolVersion.bind(transport);
  transport.setProtocolVersion = (version) => { agreedVersion = version; setProtocolVersion(version); };
  await connected;

  await t.test('initialize opens a session on the newest revision', () => {
    assert.equal(agreedVersion, LATEST_PROTOCOL_VERSION);
    assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
    assert.equal(client.getServerVersion().name, 'quillonix-computer-use-mcp');
    assert.match(client.getInstructions(), /get_app_state/);
  });

  await t.test('tools are listed as on standard input and output', async () => {
    const { tools } = await client.listTools();
    const names = tools.map((tool) => tool.name);
    for (const name of ['list_apps', 'get_app_state', 'click', 'type_text', 'press_key']) assert.ok(names.includes(name), name);
  });

  let saveButton;
  await t.test('observe: tree text and a PNG screenshot', async () => {
    const observed = await client.callTool({ name: 'get_app_state', arguments: { app: 'Notes' } });
    assert.equal(observed.isError, false);
    const tree = text(observed, 0);
    assert.match(tree, /^App=com\.example\.notes \(pid \d+\)\nWindow: "/);
    saveButton = Number(tree.match(/^\t*(\d+) button Save$/m)?.[1]);
    assert.ok(Number.isInteger(saveButton));
    const image = observed.content.find((item) => item.type === 'image');
    assert.equal(image.mimeType, 'image/png');
    assert.deepEqual([...Buffer.from(image.data, 'base64').subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });

  await t.test('act: type, press Save and read the change back', async () => {
    const typed = await client.callTool({ name: 'type_text', arguments: { app: 'Notes', text: ' Butter', noScreenshot: true } });
    assert.equal(typed.isError, false, text(typed, 0));
    const saved = await client.callTool({ name: 'click', arguments: { app: 'Notes', elementIndex: saveButton, noScreenshot: true } });
    assert.equal(saved.isError, false, text(saved, 0));
    const tree = text(await client.callTool({ name: 'get_app_state', arguments: { app: 'Notes', noScreenshot: true, fullTree: true } }), 0);
    assert.match(tree, / Butter/);
    assert.match(tree, /Saved/);
  });

  await t.test('a reply as Server-Sent Events when the client takes only those', async () => {
    const response = await post(server, JSON.stringify({ jsonrpc: '2.0', id: 7, method: 'tools/call', params: { name: 'list_apps' } }), {
      Accept: 'text/event-stream', 'Mcp-Session-Id': transport.sessionId, 'MCP-Protocol-Version': agreedVersion,
    });
    assert.equal(response.status, 200);
    assert.match(response.headers.get('content-type'), /^text\/event-stream/);
    const events = (await response.text()).split('\n\n').filter(Boolean);
    assert.equal(events.length, 1);
    const data = events[0].split('\n').find((line) => line.startsWith('data: '));
    const message = JSON.parse(data.slice(6));
    assert.equal(message.id, 7);
    assert.match(message.result.content[0].text, /Notes/);
  });

  await t.test('a notification is accepted with 202 and no body', async () => {
    const response = await post(server, JSON.stringify({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 1 } }), {
      'Mcp-Session-Id': transport.sessionId,
    });
    assert.equal(response.status, 202);
    assert.equal(await response.text(), '');
  });

  await t.test('ending the session with DELETE', async () => {
    const sessionId = transport.sessionId;
    await transport.terminateSession();
    const after = await post(server, JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'ping' }), { 'Mcp-Session-Id': sessionId });
    assert.equal(after.status, 404);
    await client.close();
  });

  await t.test('standard output stayed empty; the address went to standard error', () => {
    assert.equal(server.output().stdout, '');
    assert.match(server.output().stderr, /desktop: built-in demo desktop/);
  });

  await t.test('SIGTERM ends the server in order, with status 0', async () => {
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
  });
});

test('the HTTP server refuses what it must and keeps serving', async (t) => {
  const server = await startHttpServer({ executable });
  t.after(() => server.stop());
  const ping = JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' });

  await t.test('401 without the token or with a wrong one, before a session exists', async () => {
    for (const authorization of [undefined, 'Bearer wrong', `Basic ${server.token}`, `Bearer ${server.token}x`]) {
      const headers = { Authorization: authorization };
      if (authorization === undefined) delete headers.Authorization;
      const response = await fetch(server.url, {
        method: 'POST', headers: { 'Content-Type': 'application/json', Accept: 'application/json', ...headers }, body: initializeBody(),
      });
      assert.equal(response.status, 401, String(authorization));
      assert.equal(response.headers.get('www-authenticate'), 'Bearer');
    }
    const { client, connected } = connectClient(server.url, undefined);
    await assert.rejects(connected, (error) => error.code === 401 && /bearer token is required/.test(error.message));
    await client.close();
  });

  await t.test('403 for a page of another origin, even with the token', async () => {
    const port = new URL(server.url).port;
    for (const origin of [`http://evil.example:${port}`, 'null', `http://localhost:${Number(port) + 1}`]) {
      const response = await post(server, initializeBody(), { Origin: origin });
      assert.equal(response.status, 403, origin);
    }
    const own = await post(server, ping, { Origin: `http://localhost:${port}` });
    assert.equal(own.status, 400, 'an own origin passes on to the session check');
  });

  await t.test('the second session is refused until the first ends', async () => {
    const first = connectClient(server.url, server.token, 'first');
    await first.connected;
    const second = connectClient(server.url, server.token, 'second');
    await assert.rejects(second.connected, (error) => {
      assert.equal(error.code, 409);
      assert.match(error.message, /another client's session is open on this desktop; it ends when that client ends it, or after 300 s without requests/);
      return true;
    });
    await second.client.close();
    // The first goes on undisturbed.
    assert.match(text(await first.client.callTool({ name: 'list_apps', arguments: {} }), 0), /Notes/);
    await first.transport.terminateSession();
    await first.client.close();

    const third = connectClient(server.url, server.token, 'third');
    await third.connected;
    assert.match(text(await third.client.callTool({ name: 'list_apps', arguments: {} }), 0), /Notes/);
    await third.transport.terminateSession();
    await third.client.close();
  });

  await t.test('wrong method, path, session and media type', async () => {
    const init = await post(server, initializeBody());
    const sessionId = init.headers.get('mcp-session-id');
    const cases = [
      [{ method: 'GET', headers: { Accept: 'text/event-stream', 'Mcp-Session-Id': sessionId } }, 405],
      [{ method: 'PUT', body: ping, headers: { 'Mcp-Session-Id': sessionId } }, 405],
      [{ method: 'POST', body: ping, path: '/other', headers: { 'Mcp-Session-Id': sessionId } }, 404],
      [{ method: 'POST', body: ping, headers: {} }, 400],
      [{ method: 'POST', body: ping, headers: { 'Mcp-Session-Id': 'f'.repeat(32) } }, 404],
      [{ method: 'POST', body: ping, headers: { 'Mcp-Session-Id': sessionId, 'Content-Type': 'text/plain' } }, 415],
      [{ method: 'POST', body: ping, headers: { 'Mcp-Session-Id': sessionId, Accept: 'text/html' } }, 406],
      [{ method: 'POST', body: ping, headers: { 'Mcp-Session-Id': sessionId, 'MCP-Protocol-Version': '1999-01-01' } }, 400],
      [{ method: 'POST', body: '{not json', headers: { 'Mcp-Session-Id': sessionId } }, 400],
      [{ method: 'POST', body: ping, headers: { 'Mcp-Session-Id': sessionId } }, 200],
      [{ method: 'DELETE', headers: { 'Mcp-Session-Id': 'nope' } }, 404],
      [{ method: 'DELETE', headers: { 'Mcp-Session-Id': sessionId } }, 200],
    ];
    for (const [request, status] of cases) {
      const response = await fetch(new URL(request.path ?? '/mcp', server.url), {
        method: request.method,
        body: request.body,
        headers: {
          'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
          Authorization: `Bearer ${server.token}`, ...request.headers,
        },
      });
      assert.equal(response.status, status, `${request.method} ${JSON.stringify(request.headers)}`);
      await response.arrayBuffer();
    }
  });

  await t.test('bodies and headers past their caps are refused without being held', async () => {
    const huge = await post(server, 'x'.repeat(9 * 1024 * 1024));
    assert.equal(huge.status, 413);
    // A declared length past the cap is refused on its head alone.
    const { port: serverPort, hostname: serverHost } = new URL(server.url);
    const refused = await rawExchange(`http://${serverHost}:${serverPort}`,
      `POST /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${server.token}\r\nContent-Type: application/json\r\n` +
      `Content-Length: 100000000000\r\n\r\n{`);
    assert.match(refused, /^HTTP\/1\.1 413 /);
    // A header line that never ends: the connection is closed, not grown without end.
    const { port, hostname } = new URL(server.url);
    const reply = await rawExchange(`http://${hostname}:${port}`, `POST /mcp HTTP/1.1\r\nHost: x\r\nX-Long: ${'a'.repeat(200 * 1024)}`);
    assert.doesNotMatch(reply, /^HTTP\/1\.1 200/);
  });

  await t.test('clients that vanish before or during a reply leave the server serving the next', async () => {
    const { client, transport, connected } = connectClient(server.url, server.token, 'survivor');
    await connected;
    const { hostname, port } = new URL(server.url);
    const observe = (id) => JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'get_app_state', arguments: { app: 'Notes' } } });
    const request = (id) => {
      const body = observe(id);
      return `POST /mcp HTTP/1.1\r\nHost: ${hostname}:${port}\r\nAuthorization: Bearer ${server.token}\r\n` +
        `Content-Type: application/json\r\nAccept: application/json\r\nMcp-Session-Id: ${transport.sessionId}\r\n` +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
    };
    // Gone before the reply: the observation runs, its reply finds no one.
    await new Promise((resolve) => {
      const socket = net.connect(Number(port), hostname, () => { socket.write(request(1), () => { socket.destroy(); resolve(); }); });
      socket.on('error', () => {});
    });
    // Gone mid-reply: many observations pipelined, none of the replies read
    // past the first bytes, so the server is blocked writing when the client goes.
    const received = await new Promise((resolve) => {
      const socket = net.connect(Number(port), hostname, () => {
        socket.write(Array.from({ length: 40 }, (_, i) => request(i + 10)).join(''));
      });
      let bytes = 0;
      socket.on('error', () => {});
      socket.once('data', (chunk) => {
        bytes = chunk.length;
        socket.pause();
        setTimeout(() => { socket.destroy(); resolve(bytes); }, 1500);
      });
    });
    assert.ok(received > 0);
    const started = Date.now();
    const after = await client.callTool({ name: 'get_app_state', arguments: { app: 'Notes', noScreenshot: true } });
    assert.equal(after.isError, false);
    assert.ok(Date.now() - started < 20000, 'the next request was not held behind the vanished client');
    await transport.terminateSession();
    await client.close();
  });
});
