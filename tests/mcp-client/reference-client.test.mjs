// The reference MCP client (the SDK's Client over its stdio transport) drives
// quillonix-computer-use-mcp on the built-in demo desktop: it negotiates,
// lists and checks the tools, observes the notes app, types, presses Save and
// reads the change back, decodes the screenshot, and is refused a password
// manager. QUILLONIX_MCP_EXECUTABLE names the server (CTest sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import Ajv2020 from 'ajv/dist/2020.js';

import { TreeCopies, isChanges } from './tree-changes.mjs';

const server = process.env.QUILLONIX_MCP_EXECUTABLE;

const expectedTools = [
  'list_apps', 'list_windows', 'get_app_state', 'click', 'perform_secondary_action', 'set_value',
  'type_text', 'press_key', 'hotkey', 'paste_text', 'scroll', 'drag', 'wait',
];
const readOnlyTools = new Set(['list_apps', 'list_windows', 'get_app_state', 'wait']);

// A PNG decoded as far as its pixels: signature, chunk checksums, header, and
// the inflated image data holding exactly one filtered row per line.
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  let offset = 8;
  let header;
  const data = [];
  for (;;) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (zlib.crc32) {
      assert.equal(zlib.crc32(bytes.subarray(offset + 4, offset + 8 + length)), bytes.readUInt32BE(offset + 8 + length),
        `${type} checksum`);
    }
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
  const pixels = zlib.inflateSync(Buffer.concat(data));
  assert.equal(pixels.length, rowBytes * header.height, 'inflated image data');
  return header;
}

function text(result, index) {
  assert.equal(result.content[index].type, 'text');
  return result.content[index].text;
}

test('the reference client drives the notes app of the demo desktop', async (t) => {
  assert.ok(server, 'QUILLONIX_MCP_EXECUTABLE names the server');
  // Only PATH and HOME: no DISPLAY and no desktop file, so the server takes the demo desktop.
  const transport = new StdioClientTransport({
    command: server,
    args: [],
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: process.env.HOME ?? '/tmp' },
    stderr: 'pipe',
  });
  let serverErrors = '';
  transport.stderr?.on('data', (chunk) => { serverErrors += chunk; });
  // The client hands the agreed revision to its transport.
  let agreedVersion;
  transport.setProtocolVersion = (version) => { agreedVersion = version; };
  const client = new Client({ name: 'quillonix-reference-client-test', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());

  await t.test('initialize agrees on the newest revision', () => {
    assert.equal(agreedVersion, LATEST_PROTOCOL_VERSION);
    assert.equal(client.getServerVersion().name, 'quillonix-computer-use-mcp');
    assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
    assert.match(client.getInstructions(), /get_app_state/);
  });

  await t.test('ping', async () => {
    assert.deepEqual(await client.ping(), {});
  });

  await t.test('tools are listed with valid schemas and annotations', async () => {
    const { tools } = await client.listTools();
    // The tools added since come after these; toolkit-additions.test.mjs checks them.
    assert.deepEqual(tools.map((tool) => tool.name).slice(0, expectedTools.length), expectedTools);
    const ajv = new Ajv2020({ strict: true, allErrors: true });
    for (const tool of tools.filter((each) => expectedTools.includes(each.name))) {
      assert.ok(tool.description.length > 40, `${tool.name} has a description`);
      assert.equal(tool.annotations.readOnlyHint, readOnlyTools.has(tool.name), `${tool.name} readOnlyHint`);
      // Compiling under the 2020-12 dialect in strict mode rejects unknown keywords and malformed rules.
      const validate = ajv.compile(tool.inputSchema);
      if (tool.name !== 'list_apps') {
        assert.equal(validate({}), false, `${tool.name} needs an app`);
        assert.ok(tool.inputSchema.required.includes('app'), `${tool.name} requires app`);
      }
    }
    const schema = (name) => ajv.compile(tools.find((tool) => tool.name === name).inputSchema);
    assert.equal(schema('get_app_state')({ app: 'Notes', noScreenshot: true, windowIndex: 0 }), true);
    assert.equal(schema('click')({ app: 'Notes', elementIndex: 3, clickCount: 2 }), true);
    assert.equal(schema('click')({ app: 'Notes', elementIndex: 3, clickCount: 4 }), false);
    assert.equal(schema('scroll')({ app: 'Notes', direction: 'sideways' }), false);
    assert.equal(schema('list_apps')({}), true);
  });

  let saveButton;
  await t.test('observe the notes app: tree text, facts and a decodable PNG', async () => {
    const observed = await client.callTool({ name: 'get_app_state', arguments: { app: 'Notes' } });
    assert.equal(observed.isError, false);
    const tree = text(observed, 0);
    assert.match(tree, /^App=com\.example\.notes \(pid \d+\)\nWindow: "/);
    saveButton = Number(tree.match(/^\t*(\d+) button Save$/m)?.[1]);
    assert.ok(Number.isInteger(saveButton), 'the tree shows the Save button with its number');
    assert.match(tree, /Edited just now/);

    const facts = JSON.parse(text(observed, 1));
    assert.equal(facts.screenshotStatus.state, 'captured');
    const image = observed.content.find((item) => item.type === 'image');
    assert.equal(image.mimeType, 'image/png');
    const png = decodePng(Buffer.from(image.data, 'base64'));
    assert.equal(png.width, facts.screenshot.width);
    assert.equal(png.height, facts.screenshot.height);
  });

  await t.test('type, press Save and read the change back', async () => {
    const typed = await client.callTool({
      name: 'type_text', arguments: { app: 'Notes', text: ' Butter', noScreenshot: true },
    });
    assert.equal(typed.isError, false, text(typed, 0));
    assert.equal(JSON.parse(text(typed, 1)).action.actionName, 'AXReplaceSelection');
    assert.match(text(typed, 0), / Butter/);

    const saved = await client.callTool({
      name: 'click', arguments: { app: 'Notes', elementIndex: saveButton, noScreenshot: true },
    });
    assert.equal(saved.isError, false, text(saved, 0));
    assert.equal(JSON.parse(text(saved, 1)).action.actionName, 'AXPress');

    const after = await client.callTool({
      name: 'get_app_state', arguments: { app: 'Notes', noScreenshot: true, fullTree: true },
    });
    const tree = text(after, 0);
    assert.match(tree, / Butter/);
    assert.match(tree, /Saved/);
    assert.doesNotMatch(tree, /Edited just now/);
  });

  await t.test('a scripted session: every answer after the first carries what changed, and it rebuilds the tree',
    async () => {
      const copies = new TreeCopies();
      const call = async (name, args) => {
        const result = await client.callTool({ name, arguments: { app: 'Notes', noScreenshot: true, ...args } });
        assert.equal(result.isError, false, text(result, 0));
        const facts = text(result, 1);
        return { result, tree: copies.take(JSON.parse(facts).snapshot.window.id, text(result, 0), facts) };
      };
      let { tree } = await call('get_app_state', { fullTree: true });
      const number = (pattern) => Number(tree.match(new RegExp(`^\\t*(\\d+) ${pattern}`, 'm'))?.[1]);
      const steps = [
        ['click', () => ({ elementIndex: number('check box Pinned') })],
        ['type_text', () => ({ text: ' Lemons' })],
        ['set_value', () => ({ elementIndex: number('text field \\(settable\\) Tag'), value: 'FRUIT' })],
        ['scroll', () => ({ elementIndex: number('scroll area'), direction: 'down', pages: 1 })],
        ['scroll', () => ({ elementIndex: number('scroll area'), direction: 'up', pages: 1 })],
        ['click', () => ({ elementIndex: number('button Save') })],
        ['get_app_state', () => ({})],
      ];
      let changesAnswers = 0;
      for (const [name, args] of steps) {
        const answer = await call(name, args());
        if (isChanges(text(answer.result, 0))) changesAnswers += 1;
        tree = answer.tree;
      }
      assert.ok(changesAnswers >= 5, `${changesAnswers} answers carried changes`);
      assert.match(tree, /check box Pinned, Value: 1/);
      assert.match(tree, /Saved/);
      const whole = await client.callTool({
        name: 'get_app_state', arguments: { app: 'Notes', noScreenshot: true, fullTree: true },
      });
      assert.equal(text(whole, 0), tree, 'the copy kept from the changes is the tree');
    });

  await t.test('wait: met at once for what is shown, timed out for what never comes', async () => {
    const waited = async (args) => {
      const result = await client.callTool({ name: 'wait', arguments: { app: 'Notes', noScreenshot: true, ...args } });
      assert.equal(result.isError, false, text(result, 0));
      return JSON.parse(text(result, 1)).wait;
    };
    assert.equal((await waited({ text: 'saved' })).met, true);
    assert.equal((await waited({ role: 'button', name: 'Sav?' })).met, true);
    const timedOut = await waited({ text: 'Never shown', timeout: 2 });
    assert.equal(timedOut.met, false);
    assert.equal(timedOut.waitedMs, 2000);
  });

  await t.test('a password manager is refused as a tool error', async () => {
    const refused = await client.callTool({ name: 'get_app_state', arguments: { app: 'Bitwarden' } });
    assert.equal(refused.isError, true);
    assert.deepEqual(refused.content, [
      { type: 'text', text: "app_blocked: app 'com.bitwarden.desktop' is blocked for safety" },
    ]);
  });

  await t.test('an unknown tool is a protocol error', async () => {
    await assert.rejects(client.callTool({ name: 'format_disk', arguments: {} }), /Unknown tool: format_disk/);
  });

  // Checked last: standard error is a separate pipe and may be read after the first answers.
  await t.test('the desktop line went to standard error', () => {
    assert.match(serverErrors, /desktop: built-in demo desktop/);
  });
});
