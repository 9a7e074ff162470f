// The reference client uses the added tools on a throw-away real desktop
// (started by tests/realdesktop/ToolkitAdditionsEndToEndTests.cpp, which
// passes it in the environment, with QUILLONIX_TEST_PAGE, a local HTML page
// whose title says when its target is hovered). What the tools did is read
// back from the applications and the X server, not from the tools' replies:
// pyatspi for window titles, the X server's keymap for held keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { connect, decodePng, facts, text } from './toolkit-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const readAccessible = join(here, '..', 'realdesktop', 'read_accessible.py');

// The names of pyatspi's objects of one role in one process.
function accessibleNames(pid, role) {
  const lines = execFileSync('/usr/bin/python3', [readAccessible, String(pid), role], { encoding: 'utf8', timeout: 30000 });
  return lines.split('\n').filter(Boolean).map((line) => JSON.parse(line).name);
}

// The key codes the X server has down, read through Xlib's XQueryKeymap.
export function keysDown() {
  const script = [
    'import ctypes',
    'x = ctypes.CDLL("libX11.so.6")',
    'x.XOpenDisplay.restype = ctypes.c_void_p',
    'd = x.XOpenDisplay(None)',
    'keys = (ctypes.c_char * 32)()',
    'x.XQueryKeymap(ctypes.c_void_p(d), keys)',
    'print(",".join(str(i * 8 + b) for i in range(32) for b in range(8) if keys.raw[i] >> b & 1))',
  ].join('\n');
  return execFileSync('/usr/bin/python3', ['-c', script], { encoding: 'utf8', timeout: 10000 }).trim();
}

async function until(what, attempt, seconds = 60) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await attempt();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

test('the added tools on a real desktop', async (t) => {
  const { client, errors } = await connect(t, { ...process.env });
  t.after(() => { if (process.exitCode) console.error(errors()); });

  let editor;
  await t.test('launch a desktop entry by its launcher name, then observe it', async () => {
    const launched = facts(await client.callTool({ name: 'launch_app', arguments: { app: 'Mousepad', timeout: 30 } }));
    assert.equal(launched.windowShown, true, JSON.stringify(launched));
    assert.equal(launched.newWindow, true);
    editor = launched.app;
    const tree = await until('the editor\'s tree', async () => {
      const observed = await client.callTool({ name: 'get_app_state', arguments: { app: `pid:${editor.pid}`, noScreenshot: true } });
      return !observed.isError && /text entry area|text area/.test(text(observed)) && text(observed);
    });
    assert.match(tree, /Mousepad/);
    assert.ok(accessibleNames(editor.pid, 'frame').some((name) => /Mousepad/.test(name)));
    const refused = await client.callTool({ name: 'launch_app', arguments: { app: 'KeePassXC' } });
    assert.match(text(refused), /^app_blocked: /);
  });

  await t.test('every held key is released after an error', async () => {
    const before = keysDown();
    const down = facts(await client.callTool({
      name: 'key_down', arguments: { app: `pid:${editor.pid}`, key: 'shift', restoreWindow: true, noScreenshot: true },
    }));
    assert.deepEqual(down.action.held, ['shift']);
    facts(await client.callTool({ name: 'key_down', arguments: { app: `pid:${editor.pid}`, key: 'ctrl', noScreenshot: true } }));
    assert.notEqual(keysDown(), before, 'the X server has the keys down');
    const failed = await client.callTool({ name: 'click', arguments: { app: `pid:${editor.pid}`, elementIndex: 99999 } });
    assert.equal(failed.isError, true);
    assert.equal(keysDown(), before, 'nothing is left held');
  });

  let browser;
  await t.test('open a local HTML file in the default browser, then observe it', async () => {
    const opened = facts(await client.callTool({ name: 'open', arguments: { target: process.env.QUILLONIX_TEST_PAGE, timeout: 30 } }));
    assert.equal(opened.windowShown, true, JSON.stringify(opened));
    browser = opened.app;
    assert.match(opened.launched.id, /firefox/);
    // A program or a launcher is never handed to its handler, which would run it.
    for (const [name, contents] of [['run.sh', '#!/bin/sh\ntouch "$HOME/ran"\n'],
      ['run.desktop', '[Desktop Entry]\nType=Application\nName=Run\nExec=touch ran\n']]) {
      const file = join(process.env.HOME, name);
      writeFileSync(file, contents, { mode: 0o755 });
      const refused = await client.callTool({ name: 'open', arguments: { target: file } });
      assert.match(text(refused), /^invalid_argument: '.*' files are programs or launchers/, name);
    }
    assert.equal(existsSync(join(process.env.HOME, 'ran')), false);
    await until('the page in the browser\'s tree', async () => {
      const observed = await client.callTool({ name: 'get_app_state', arguments: { app: `pid:${browser.pid}`, noScreenshot: true } });
      return !observed.isError && /Hover target/.test(text(observed));
    });
  });

  await t.test('hover is seen by the page', async () => {
    const found = facts(await client.callTool({
      name: 'find_elements', arguments: { app: `pid:${browser.pid}`, text: 'Hover target' },
    }));
    assert.ok(found.matchCount >= 1, JSON.stringify(found));
    const target = found.matches.at(-1).elementIndex;
    // The page writes the :hover style it reads back into its title. A page
    // that has only just loaded may miss the first motion, as it would a
    // person's: the pointer leaves and comes back, as a person's would.
    let titles = [];
    for (let attempt = 0; attempt < 3; attempt++) {
      facts(await client.callTool({
        name: 'move_mouse', arguments: { app: `pid:${browser.pid}`, x: 5, y: 5, noScreenshot: true },
      }));
      facts(await client.callTool({
        name: 'move_mouse', arguments: { app: `pid:${browser.pid}`, elementIndex: target, noScreenshot: true },
      }));
      const deadline = Date.now() + 5000;
      while (Date.now() < deadline) {
        titles = accessibleNames(browser.pid, 'frame');
        if (titles.some((name) => /hovered rgb\(0, 128, 0\)/.test(name))) return;
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
    assert.fail(`the page's title never showed the hover: ${JSON.stringify(titles)}`);
  });

  await t.test('a screenshot of a region decodes as a PNG of the asked size', async () => {
    const shot = await client.callTool({
      name: 'screenshot', arguments: { app: `pid:${browser.pid}`, x: 5, y: 10, width: 321, height: 123 },
    });
    assert.equal(shot.isError, false, text(shot));
    const png = decodePng(Buffer.from(shot.content.find((item) => item.type === 'image').data, 'base64'));
    assert.deepEqual([png.width, png.height], [321, 123]);
  });

  // Left held on purpose: the test that started this script reads the X
  // server's keymap once the session has ended.
  await t.test('a key held when the session ends', async () => {
    const before = keysDown();
    facts(await client.callTool({
      name: 'key_down', arguments: { app: `pid:${editor.pid}`, key: 'alt', restoreWindow: true, noScreenshot: true },
    }));
    assert.notEqual(keysDown(), before);
    console.log(`keys down before the session: ${before}`);
    console.log(`editor pid: ${editor.pid}`);
  });
});
