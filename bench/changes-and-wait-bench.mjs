// Characters an agent receives over scripted 20-step sessions through the MCP
// server, with replies that carry only what changed (the default) and with
// the whole tree every time (fullTree: true); and the latency of "wait" from
// an application's change to the answer. Run by changes-and-wait-bench.sh on
// a throw-away desktop with gtk3-widget-factory and Firefox showing
// tests/fixtures/web/form.html.
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';

import { Client } from '../tests/mcp-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StdioClientTransport } from '../tests/mcp-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

const server = process.env.QUILLONIX_MCP_EXECUTABLE;
const rounds = Number(process.env.BENCH_ROUNDS ?? 15);
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

async function connect() {
  const transport = new StdioClientTransport({ command: server, args: [], env: process.env, stderr: 'ignore' });
  const client = new Client({ name: 'quillonix-changes-bench', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// One session: each step names a tool and builds its arguments from the
// tree the agent holds (the whole tree is fetched for that, uncounted, so
// both runs act alike).
async function session(client, app, steps, wholeTree) {
  let sent = 0;
  const sizes = [];
  const current = async () => {
    const result = await client.callTool({ name: 'get_app_state', arguments: { app, noScreenshot: true, fullTree: true } });
    return result.content[0].text;
  };
  let tree = await current();
  for (const [name, argumentsOf] of steps) {
    const args = argumentsOf(tree);
    if (!args) continue;
    const result = await client.callTool({ name, arguments: { app, noScreenshot: true, fullTree: wholeTree, ...args } });
    if (result.isError && process.env.BENCH_VERBOSE) console.error(`${name}: ${result.content[0].text}`);
    const size = result.content.filter((item) => item.type === 'text').reduce((total, item) => total + item.text.length, 0);
    sent += size;
    sizes.push(size);
    if (process.env.BENCH_VERBOSE && !result.isError) {
      const facts = JSON.parse(result.content[1].text);
      console.error(`${wholeTree ? 'whole' : 'changes'} ${name} ${size} ${facts.snapshot?.fullTreeReason ?? ''} ` +
        `${result.content[0].text.length}`);
      if (!wholeTree && process.env.BENCH_VERBOSE === '2') console.error(result.content[0].text.slice(0, 1500));
    }
    if (name !== 'get_app_state' && name !== 'wait') tree = await current();
  }
  return { sent, replies: sizes.length, median: median(sizes) };
}

const numbered = (pattern) => (tree) => {
  const found = tree.match(new RegExp(`^\\t*(\\d+) ${pattern}`, 'm'));
  return found ? Number(found[1]) : undefined;
};
const at = (pattern, extra = {}) => (tree) => {
  const index = numbered(pattern)(tree);
  return index === undefined ? undefined : { elementIndex: index, ...extra };
};
const look = () => ({});

const gtkSteps = [
  ['get_app_state', look],
  ['click', at('combo box Left$')],
  ['wait', () => ({ role: 'menu item', name: 'Middle', timeout: 3 })],
  ['click', at('menu item Middle$')],
  ['click', at('check box')],
  ['click', at('check box')],
  ['click', at('radio button')],
  ['click', at('toggle button')],
  ['click', at('toggle button')],
  ['click', at('text field')],
  ['type_text', () => ({ text: 'hello' })],
  ['set_value', at('text field', { value: 'changed text' })],
  ['set_value', at('slider \\(settable\\)', { value: '30' })],
  ['set_value', at('slider \\(settable\\)', { value: '60' })],
  ['get_app_state', look],
  ['scroll', at('scroll area', { direction: 'down', pages: 1 })],
  ['scroll', at('scroll area', { direction: 'up', pages: 1 })],
  ['click', at('check box')],
  ['click', at('radio button')],
  ['get_app_state', look],
];

// A page as most are: changing a control changes its line, not the title.
const pageSteps = [
  ['get_app_state', look],
  ['click', at('check box Keep 1')],
  ['click', at('check box Keep 2')],
  ['set_value', at('text field \\(settable\\) Name 1', { value: 'Ada' })],
  ['set_value', at('text field \\(settable\\) Name 2', { value: 'Grace' })],
  ['click', at('button Open 1')],
  ['click', at('check box Keep 3')],
  ['set_value', at('text field \\(settable\\) Name 3', { value: 'Edsger' })],
  ['click', at('link \\[Item 2\\.3\\]')],
  ['get_app_state', look],
  ['click', at('check box Keep 4')],
  ['set_value', at('text field \\(settable\\) Name 4', { value: 'Barbara' })],
  ['click', at('check box Keep 1')],
  ['click', at('check box Keep 2')],
  ['wait', () => ({ until: 'treeChanges', timeout: 1 })],
  ['click', at('link \\[Item 4\\.1\\]')],
  ['set_value', at('text field \\(settable\\) Name 1', { value: '' })],
  ['click', at('check box Keep 3')],
  ['click', at('check box Keep 4')],
  ['get_app_state', look],
];

// The form page writes its whole state into the window title, which three
// more lines repeat: the worst case for changes, each a handful of long lines.
const formSteps = [
  ['get_app_state', look],
  ['click', at('check box Send news')],
  ['set_value', at('text field \\(settable\\) First name', { value: 'Zoë' })],
  ['click', at('check box Send news')],
  ['click', at('button Save$')],
  ['wait', () => ({ until: 'treeChanges', timeout: 1 })],
  ['get_app_state', look],
  ['scroll', at('scroll area', { direction: 'down', pages: 1 })],
  ['scroll', at('scroll area', { direction: 'up', pages: 1 })],
  ['click', at('radio button Pro')],
  ['set_value', at('slider \\(settable\\)', { value: '5' })],
  ['set_value', at('slider \\(settable\\)', { value: '2' })],
  ['click', at('radio button Free')],
  ['get_app_state', look],
  ['click', at('link \\[Long page\\]')],
  ['wait', () => ({ text: 'Paragraph 1', timeout: 10 })],
  ['scroll', at('scroll area', { direction: 'down', pages: 1 })],
  ['get_app_state', look],
  ['scroll', at('scroll area', { direction: 'up', pages: 1 })],
  ['get_app_state', look],
];

async function charactersSent(app, steps, label, reset) {
  const results = { changes: [], whole: [] };
  for (let round = 0; round < Number(process.env.BENCH_SESSIONS ?? 3); round += 1) {
    for (const wholeTree of round % 2 ? [true, false] : [false, true]) {
      if (reset) await reset();
      const client = await connect();
      results[wholeTree ? 'whole' : 'changes'].push(await session(client, app, steps, wholeTree));
      await client.close();
    }
  }
  const sent = (list) => median(list.map((entry) => entry.sent));
  const perReply = (list) => median(list.map((entry) => entry.median));
  const changes = sent(results.changes);
  const whole = sent(results.whole);
  console.log(`${label}: ${results.changes[0].replies} replies; characters sent, median of ${results.changes.length} ` +
    `sessions: changes ${changes}, whole trees ${whole} (${(100 * (1 - changes / whole)).toFixed(1)} % fewer); ` +
    `median reply ${perReply(results.changes)} against ${perReply(results.whole)}`);
}

// A dialog whose text the bench changes: the time from writing the change to
// the answer of a "wait" that began before it.
async function waitLatency() {
  const dialog = spawn('zenity', ['--progress', '--title', 'Latency', '--text', 'Step 0', '--no-cancel'],
    { stdio: ['pipe', 'ignore', 'ignore'] });
  const client = await connect();
  try {
    for (let attempt = 0; attempt < 60; attempt += 1) {
      const ready = await client.callTool({ name: 'wait', arguments: { app: 'zenity', text: 'Step 0', timeout: 1, noScreenshot: true } });
      if (!ready.isError && JSON.parse(ready.content[1].text).wait.met) break;
      await sleep(250);
    }
    const latencies = [];
    for (let step = 1; step <= rounds; step += 1) {
      let changedAt;
      const trigger = sleep(400).then(() => { changedAt = performance.now(); dialog.stdin.write(`# Step ${step}\n`); });
      const answer = await client.callTool({
        name: 'wait', arguments: { app: 'zenity', text: `Step ${step}`, timeout: 10, noScreenshot: true },
      });
      const answeredAt = performance.now();
      await trigger;
      if (JSON.parse(answer.content[1].text).wait.met) latencies.push(answeredAt - changedAt);
    }
    console.log(`wait: from the dialog's change to the answer, median of ${latencies.length}: ` +
      `${median(latencies).toFixed(0)} ms (min ${Math.min(...latencies).toFixed(0)}, max ${Math.max(...latencies).toFixed(0)})`);
  } finally {
    await client.close();
    dialog.stdin.end();
    dialog.kill();
  }
}

await charactersSent('gtk3-widget-factory', gtkSteps, 'GTK 3 (gtk3-widget-factory)');
const { apps } = JSON.parse((await (async () => {
  const client = await connect();
  const listed = await client.callTool({ name: 'list_apps', arguments: {} });
  await client.close();
  return listed;
})()).content[0].text);
const firefox = apps.find((entry) => /firefox/i.test(`${entry.name} ${entry.bundleId}`));
// Firefox shows the two pages in two tabs: each session begins on its tab,
// the form's back on the form from the long page it ends on.
const showTab = (title, shown) => async () => {
  const client = await connect();
  const app = `pid:${firefox.pid}`;
  const state = await client.callTool({ name: 'get_app_state', arguments: { app, noScreenshot: true, fullTree: true } });
  const tab = numbered(`tab( \\(selected\\))? ${title}`)(state.content[0].text);
  if (tab !== undefined) await client.callTool({ name: 'click', arguments: { app, elementIndex: tab, noScreenshot: true } });
  const waited = await client.callTool({ name: 'wait', arguments: { app, text: shown, timeout: 3, noScreenshot: true } });
  if (!JSON.parse(waited.content[1].text).wait.met) {
    // The form's tab is still on the long page its session ended on.
    await client.callTool({ name: 'hotkey', arguments: { app, key: 'alt+left', restoreWindow: true, noScreenshot: true } });
    await client.callTool({ name: 'wait', arguments: { app, text: shown, timeout: 10, noScreenshot: true } });
  }
  await client.close();
};
if (firefox) {
  await charactersSent(`pid:${firefox.pid}`, pageSteps, 'web page (Firefox, tests/fixtures/web/objects.html)',
    showTab('Many objects', 'Keep 1'));
  await charactersSent(`pid:${firefox.pid}`, formSteps, 'web page whose title holds its state (tests/fixtures/web/form.html)',
    showTab('(Form ready|first=|Long top)', 'Send news'));
} else {
  console.log('no Firefox on this desktop');
}
await waitLatency();
