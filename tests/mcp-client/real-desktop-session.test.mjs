// The reference MCP client on a real desktop (started by the real-desktop
// suite, which sets DISPLAY and DBUS_SESSION_BUS_ADDRESS): a scripted session
// that opens gtk3-widget-factory's combo box popup, chooses an item, and
// follows a link in Firefox from the form page to the long page. Every
// answer after the first for a window carries what changed; the client's
// copy built from them must be the tree the server holds, which a whole tree
// asked for once the application is still confirms.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { TreeCopies, isChanges } from './tree-changes.mjs';

const server = process.env.QUILLONIX_MCP_EXECUTABLE;

function text(result, index) {
  assert.equal(result.content[index].type, 'text');
  return result.content[index].text;
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

test('exact trees from changes on a real desktop', async (t) => {
  assert.ok(server && process.env.DISPLAY, 'a server and a desktop');
  const transport = new StdioClientTransport({ command: server, args: [], env: process.env, stderr: 'pipe' });
  let serverErrors = '';
  transport.stderr?.on('data', (chunk) => { serverErrors += chunk; });
  const client = new Client({ name: 'quillonix-real-desktop-test', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());

  const copies = new TreeCopies();
  let changesAnswers = 0;
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: { noScreenshot: true, ...args } });
    assert.equal(result.isError, false, `${name}: ${text(result, 0)}\n${serverErrors}`);
    const facts = text(result, 1);
    if (isChanges(text(result, 0))) changesAnswers += 1;
    return { facts: JSON.parse(facts), tree: copies.take(JSON.parse(facts).snapshot.window.id, text(result, 0), facts) };
  };
  const number = (tree, pattern) => Number(tree.match(new RegExp(`^\\t*(\\d+) ${pattern}`, 'm'))?.[1]);
  // Once the application is still, the whole tree is the copy.
  const confirmCopy = async (app) => {
    let last;
    for (let attempt = 0; attempt < 4; attempt += 1) {
      last = await call('get_app_state', { app });
      const whole = await client.callTool({ name: 'get_app_state', arguments: { app, noScreenshot: true, fullTree: true } });
      const facts = JSON.parse(text(whole, 1));
      if (text(whole, 0) === last.tree) {
        copies.take(facts.snapshot.window.id, text(whole, 0), text(whole, 1));
        return;
      }
      copies.take(facts.snapshot.window.id, text(whole, 0), text(whole, 1));
      await sleep(300);
    }
    assert.fail(`the copy never matched the whole tree:\n${last.tree}`);
  };
  const appReady = async (app, pattern) => {
    for (let attempt = 0; attempt < 60; attempt += 1) {
      const result = await client.callTool({ name: 'get_app_state', arguments: { app, noScreenshot: true, fullTree: true } });
      if (!result.isError && new RegExp(pattern, 'm').test(text(result, 0))) {
        copies.take(JSON.parse(text(result, 1)).snapshot.window.id, text(result, 0), text(result, 1));
        return text(result, 0);
      }
      await sleep(500);
    }
    return assert.fail(`${app} never showed ${pattern}`);
  };

  // Firefox opens its window in its own time, and the window manager gives a
  // new window the focus: one that appeared in the middle of a click would
  // take it from the window clicked. So both are up before either is used.
  const firefoxApp = async () => {
    for (let attempt = 0; attempt < 60; attempt += 1) {
      const { apps } = JSON.parse(text(await client.callTool({ name: 'list_apps', arguments: {} }), 0));
      const firefox = apps.find((entry) => /firefox/i.test(`${entry.name} ${entry.bundleId}`));
      if (firefox) return `pid:${firefox.pid}`;
      await sleep(500);
    }
    return assert.fail('Firefox never listed');
  };
  await appReady(await firefoxApp(), '^\\t*\\d+ link \\[Long page\\]');

  await t.test('gtk3-widget-factory: a combo box popup opened and an item chosen', async () => {
    const app = 'gtk3-widget-factory';
    let tree = await appReady(app, '^\\t*\\d+ combo box Left$');
    ({ tree } = await call('click', { app, elementIndex: number(tree, 'combo box Left$') }));
    if (!/menu item Middle$/m.test(tree)) {
      ({ tree } = await call('wait', { app, role: 'menu item', name: 'Middle', timeout: 5 }));
    }
    assert.match(tree, /^\t*\d+ menu item Middle$/m);
    ({ tree } = await call('click', { app, elementIndex: number(tree, 'menu item Middle$') }));
    ({ tree } = await call('wait', { app, role: 'menu item', name: 'Middle', until: 'disappears', timeout: 5 }));
    await confirmCopy(app);
  });

  await t.test('Firefox: a link followed to another page', async () => {
    const app = await firefoxApp();
    let tree = await appReady(app, '^\\t*\\d+ link \\[Long page\\]');
    ({ tree } = await call('click', { app, elementIndex: number(tree, 'link \\[Long page\\]') }));
    const waited = await call('wait', { app, text: 'Paragraph 1', timeout: 10 });
    assert.equal(waited.facts.wait.met, true, waited.tree);
    await confirmCopy(app);
    const gaveUp = await call('wait', { app, text: 'Never shown', timeout: 1 });
    assert.equal(gaveUp.facts.wait.met, false);
    assert.ok(gaveUp.facts.wait.waitedMs >= 1000);
  });

  await t.test('most answers carried only the changes', () => {
    assert.ok(changesAnswers >= 4, `${changesAnswers} answers carried changes`);
  });
});
