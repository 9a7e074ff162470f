// The reference client uses the tools added to the original twelve on the
// built-in demo desktop: launching an application and opening a file, both
// then observed; a screenshot of a region and of the screen; finding an
// element and acting on its number; held keys released after an error; the
// tools' own words in errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import Ajv2020 from 'ajv/dist/2020.js';

import { connect, decodePng, facts, text } from './toolkit-support.mjs';

const addedTools = ['launch_app', 'open', 'screenshot', 'find_elements', 'move_mouse', 'mouse_down', 'mouse_up',
  'key_down', 'key_up'];

test('the added tools on the demo desktop', async (t) => {
  const { client } = await connect(t, { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: process.env.HOME ?? '/tmp' });

  await t.test('are listed with strict schemas and say what they answer', async () => {
    const { tools } = await client.listTools();
    const ajv = new Ajv2020({ strict: true, allErrors: true });
    for (const name of addedTools) {
      const tool = tools.find((each) => each.name === name);
      assert.ok(tool, `${name} is listed`);
      assert.match(tool.description, /Answers/, `${name} says what it answers`);
      ajv.compile(tool.inputSchema);
      assert.equal(tool.annotations.readOnlyHint, name === 'screenshot' || name === 'find_elements', name);
    }
    assert.match(tools.find((each) => each.name === 'press_key').description, /"f1" to "f12"/);
  });

  await t.test('launch an application, then observe it', async () => {
    const launched = facts(await client.callTool({ name: 'launch_app', arguments: { app: 'calculator' } }));
    assert.equal(launched.windowShown, true);
    assert.equal(launched.app.name, 'Calculator');
    assert.equal(launched.window.title, 'Calculator');
    const observed = await client.callTool({
      name: 'get_app_state', arguments: { app: launched.app.name, noScreenshot: true },
    });
    assert.match(text(observed), /^App=com\.apple\.calculator/);
    for (const name of ['Bitwarden', 'com.bitwarden.desktop', 'org.keepassxc.KeePassXC']) {
      const refused = await client.callTool({ name: 'launch_app', arguments: { app: name } });
      assert.equal(refused.isError, true);
      assert.match(text(refused), /^app_blocked: /, name);
    }
  });

  await t.test('open a local HTML file in the default browser, then observe it', async () => {
    const opened = facts(await client.callTool({ name: 'open', arguments: { target: '/tmp/page one.html' } }));
    assert.equal(opened.target, 'file:///tmp/page%20one.html');
    assert.equal(opened.app.name, 'Google Chrome');
    const observed = await client.callTool({ name: 'get_app_state', arguments: { app: 'Google Chrome', noScreenshot: true } });
    assert.equal(observed.isError, false, text(observed));
    const refused = await client.callTool({ name: 'open', arguments: { target: 'javascript:alert(1)' } });
    assert.equal(text(refused), "invalid_argument: only http, https, mailto and file addresses can be opened, not 'javascript:'");
  });

  await t.test('a screenshot of a region decodes as a PNG of its size; the screen as one within the budget', async () => {
    const region = await client.callTool({
      name: 'screenshot', arguments: { app: 'Notes', x: 10, y: 20, width: 200, height: 100 },
    });
    const regionFacts = facts(region);
    const image = region.content.find((item) => item.type === 'image');
    const png = decodePng(Buffer.from(image.data, 'base64'));
    assert.deepEqual([png.width, png.height], [200, 100]);
    assert.deepEqual([regionFacts.screenshot.width, regionFacts.screenshot.height], [200, 100]);

    const screen = await client.callTool({ name: 'screenshot', arguments: {} });
    const whole = decodePng(Buffer.from(screen.content.find((item) => item.type === 'image').data, 'base64'));
    assert.ok(whole.bytes <= 900000, `${whole.bytes} bytes`);
    assert.ok(Math.max(whole.width, whole.height) <= 1280, `${whole.width}x${whole.height}`);
  });

  await t.test('find an element by role and text, then act on its number', async () => {
    const found = facts(await client.callTool({
      name: 'find_elements', arguments: { app: 'Notes', role: 'button', text: 'save' },
    }));
    assert.equal(found.matchCount, 1);
    const [save] = found.matches;
    assert.match(save.line, /^\t*\d+ button Save$/);
    assert.deepEqual(save.ancestors, ['0 standard window Shopping List']);
    const clicked = await client.callTool({
      name: 'click', arguments: { app: 'Notes', elementIndex: save.elementIndex, noScreenshot: true },
    });
    assert.match(text(clicked), /Saved/);
  });

  await t.test('a held key is released by any error', async () => {
    const down = facts(await client.callTool({
      name: 'key_down', arguments: { app: 'Notes', key: 'shift', restoreWindow: true, noScreenshot: true },
    }));
    assert.deepEqual(down.action.held, ['shift']);
    const failed = await client.callTool({ name: 'click', arguments: { app: 'Notes', elementIndex: 9999 } });
    assert.equal(failed.isError, true);
    const up = await client.callTool({ name: 'key_up', arguments: { app: 'Notes', key: 'shift' } });
    assert.equal(text(up), "invalid_argument: key 'shift' is not held down");
    // So does a call refused for its arguments.
    facts(await client.callTool({ name: 'key_down', arguments: { app: 'Notes', key: 'alt', noScreenshot: true } }));
    await client.callTool({ name: 'key_up', arguments: { app: 'Notes', key: 'alt', keyName: 'alt' } });
    const after = await client.callTool({ name: 'key_up', arguments: { app: 'Notes', key: 'alt' } });
    assert.equal(text(after), "invalid_argument: key 'alt' is not held down");
  });

  await t.test('errors name the tools\' arguments', async () => {
    const misspelt = await client.callTool({ name: 'click', arguments: { app: 'Notes', element_index: 68 } });
    assert.equal(text(misspelt), "invalid_argument: click takes no argument 'element_index'; did you mean 'elementIndex'?");
    const mistyped = await client.callTool({ name: 'click', arguments: { app: 'Notes', elementIndex: '68' } });
    assert.equal(text(mistyped), 'invalid_argument: elementIndex must be an integer, not a string ("68")');
  });
});
