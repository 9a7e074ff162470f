// deploy/desktop-entry.sh, started as the container image starts it but on
// this machine itself: it brings up a throw-away real desktop with a GTK 3
// dialog and the MCP server over Streamable HTTP; the reference client types
// into the dialog and presses Return, and the dialog's own output says what
// it received. The VNC view answers on loopback only, and on SIGTERM every
// process the desktop started is gone. QUILLONIX_MCP_EXECUTABLE names the server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { connectClient, waitForOutput, writeTokenFile } from './http-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const entryScript = path.join(here, '..', '..', 'deploy', 'desktop-entry.sh');
const executable = process.env.QUILLONIX_MCP_EXECUTABLE;

function text(result, index = 0) {
  return result.content[index].text;
}

async function freePort() {
  const listener = net.createServer();
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  const { port } = listener.address();
  await new Promise((resolve) => listener.close(resolve));
  return port;
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// Every process that belongs to the desktop: those it recorded, and any
// process whose environment names its session bus (unique to this desktop,
// unlike a display number, which another desktop may have had before).
function desktopProcesses(stateDirectory, bus) {
  const pids = new Set();
  try {
    for (const line of fs.readFileSync(path.join(stateDirectory, 'pids'), 'utf8').split('\n')) {
      if (/^\d+$/.test(line)) pids.add(Number(line));
    }
  } catch {}
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environment = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      if (environment.includes(`DBUS_SESSION_BUS_ADDRESS=${bus}`) || environment.includes(`DBUS_STARTER_ADDRESS=${bus}`)) {
        pids.add(Number(entry));
      }
    } catch {}
  }
  return [...pids].filter(alive);
}

// Listening sockets on `port`, by local address as /proc/net/tcp{,6} spells it.
function listeners(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  const found = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 3 && fields[3] === '0A' && fields[1].endsWith(`:${hex}`)) found.push(fields[1].split(':')[0]);
    }
  }
  return found;
}

async function until(what, attempt, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await attempt();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

// Starts the entry script with `apps`; resolves once its server listens.
async function startDesktop(t, { apps = '', vncPort } = {}) {
  const token = `fleet-${Date.now()}`;
  const tokenFile = writeTokenFile(token);
  const entry = spawn('bash', [entryScript], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: process.env.HOME ?? '/tmp',
      QUILLONIX_MCP_EXECUTABLE: executable,
      QUILLONIX_MCP_LISTEN: '127.0.0.1:0',
      QUILLONIX_MCP_TOKEN_FILE: tokenFile.file,
      QUILLONIX_DESKTOP_APPS: apps,
      ...(vncPort ? { QUILLONIX_VNC_PORT: String(vncPort) } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  entry.stdout.on('data', (chunk) => { output.stdout += chunk; });
  entry.stderr.on('data', (chunk) => { output.stderr += chunk; });
  const exited = new Promise((resolve) => entry.on('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => {
    if (entry.exitCode === null && entry.signalCode === null) entry.kill('SIGKILL');
    tokenFile.remove();
  });
  const desktopLine = waitForOutput(entry.stderr, /display (:\d+), state in (\S+)\n/, 30000);
  const [, url] = await waitForOutput(entry.stderr, /serving MCP at (http:\/\/\S+)\n/, 30000).catch((error) => {
    throw new Error(`${error.message}\n${output.stderr}`);
  });
  const [, , stateDirectory] = await desktopLine;
  const bus = fs.readFileSync(path.join(stateDirectory, 'bus'), 'utf8').trim();
  const pids = fs.readFileSync(path.join(stateDirectory, 'pids'), 'utf8').split('\n').filter((line) => /^\d+$/.test(line)).map(Number);
  return { entry, exited, output, url, token, stateDirectory, bus, pids };
}

test('the desktop entry script serves a real desktop to the reference client and stops all it started', async (t) => {
  assert.ok(executable, 'QUILLONIX_MCP_EXECUTABLE names the server');
  const vncPort = await freePort();
  const answerFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qxmcp-answer-')), 'answer');
  t.after(() => fs.rmSync(path.dirname(answerFile), { recursive: true, force: true }));
  const desktop = await startDesktop(t, { apps: `${path.join(here, 'entry-dialog.sh')} ${answerFile}\n`, vncPort });
  const { entry, exited, output, url, token, stateDirectory, bus } = desktop;

  const { client, transport, connected } = connectClient(url, token, 'fleet-test');
  await connected;

  await t.test('the dialog appears and is observed over HTTP', async () => {
    await until('the dialog among the apps', async () => /zenity/.test(text(await client.callTool({ name: 'list_apps', arguments: {} }))));
    const tree = await until('the dialog window', async () => {
      const state = await client.callTool({ name: 'get_app_state', arguments: { app: 'zenity', noScreenshot: true } });
      return !state.isError && /Fleet check/.test(text(state)) ? text(state) : null;
    });
    assert.match(tree, /Name of the desktop/);
  });

  await t.test('typing and Return reach the dialog, which prints what it got', async () => {
    const typed = await client.callTool({ name: 'type_text', arguments: { app: 'zenity', text: 'desk-äö 7', noScreenshot: true } });
    assert.equal(typed.isError, false, text(typed));
    const pressed = await client.callTool({ name: 'press_key', arguments: { app: 'zenity', key: 'Return', noScreenshot: true } });
    assert.equal(pressed.isError, false, text(pressed));
    const answer = await until('the dialog\'s answer', () => {
      try {
        const written = fs.readFileSync(answerFile, 'utf8');
        return written.endsWith('\n') ? written : null;
      } catch {
        return null;
      }
    }, 15000);
    assert.equal(answer, 'desk-äö 7\n');
  });

  await t.test('the VNC view answers on loopback alone', async () => {
    const greeting = await new Promise((resolve, reject) => {
      const socket = net.connect(vncPort, '127.0.0.1');
      socket.once('data', (chunk) => { socket.destroy(); resolve(chunk.toString('latin1')); });
      socket.on('error', reject);
    });
    assert.match(greeting, /^RFB \d{3}\.\d{3}\n/);
    const addresses = listeners(vncPort);
    assert.ok(addresses.length > 0);
    for (const address of addresses) {
      assert.ok(['0100007F', '00000000000000000000000001000000'].includes(address), `x11vnc listens on ${address}`);
    }
  });

  await t.test('SIGTERM stops every process of the desktop', async () => {
    await transport.terminateSession();
    await client.close();
    const before = desktopProcesses(stateDirectory, bus);
    assert.ok(before.length >= 4, `the desktop's processes were found: ${before}`);
    entry.kill('SIGTERM');
    assert.deepEqual(await exited, { code: 0, signal: null });
    const survivors = before.filter(alive).concat(desktopProcesses(stateDirectory, bus));
    const described = [...new Set(survivors)].map((pid) => { try { return `${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ')}`; } catch { return String(pid); } });
    assert.deepEqual(described, [], 'no process of the desktop survives');
    assert.equal(fs.existsSync(stateDirectory), false, 'the state directory is gone');
    assert.equal(output.stdout, '', 'nothing on standard output');
  });
});

test('a desktop whose display server dies ends with status 1 and takes everything with it', async (t) => {
  const desktop = await startDesktop(t);
  const { client, connected } = connectClient(desktop.url, desktop.token, 'fleet-loss-test');
  await connected;
  t.after(() => client.close());
  const before = desktopProcesses(desktop.stateDirectory, desktop.bus);
  const xvfb = desktop.pids[0];
  assert.match(fs.readFileSync(`/proc/${xvfb}/cmdline`, 'latin1'), /^Xvfb\0/);
  process.kill(xvfb, 'SIGKILL');
  // The next call finds the display gone; it is answered, and the server stops.
  const answered = await client.callTool({ name: 'list_apps', arguments: {} }).catch((error) => error);
  assert.ok(answered.isError === true || answered instanceof Error, JSON.stringify(answered));
  assert.deepEqual(await desktop.exited, { code: 1, signal: null });
  assert.match(desktop.output.stderr, /lost its desktop: the X server on :\d+ closed the connection/);
  assert.deepEqual(before.filter(alive).concat(desktopProcesses(desktop.stateDirectory, desktop.bus)), []);
});

test('without a readable token the entry script starts nothing', async () => {
  const entry = spawn('bash', [entryScript], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', QUILLONIX_MCP_EXECUTABLE: executable, QUILLONIX_MCP_TOKEN_FILE: '/nonexistent/token' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  entry.stderr.on('data', (chunk) => { stderr += chunk; });
  const status = await new Promise((resolve) => entry.on('exit', (code, signal) => resolve({ code, signal })));
  assert.deepEqual(status, { code: 2, signal: null });
  assert.match(stderr, /cannot read the token file '\/nonexistent\/token'/);
  assert.doesNotMatch(stderr, /display :/);
});
