// The changes an answer carries instead of the whole tree, applied the way a
// client keeps its copy: the first line names the snapshot they apply to,
// then come blocks "@@ line N: changed|added|removed" with the old lines
// marked "-" and the new ones "+", or "@@ lines N-M: element numbers +K";
// after an empty line, the focused line, unless the last block ends with it.
// Throws when they do not fit.
import assert from 'node:assert/strict';

export function isChanges(text) {
  return /^Window ".*": (no changes|\d+ changes?) since snapshot /.test(text);
}

export function basedOn(text) {
  return text.match(/ since snapshot ([0-9A-F-]+) /)?.[1];
}

export function applyChanges(tree, text) {
  const old = tree.split('\n');
  const lines = text.split('\n');
  assert.ok(isChanges(lines[0]), `a changes header: ${lines[0]}`);
  const blocks = [];
  let index = 1;
  for (; index < lines.length && lines[index] !== ''; index += 1) {
    const line = lines[index];
    const header = line.match(/^@@ lines? (\d+)(?:-(\d+))?: (changed|added|removed|element numbers ([+-]\d+))$/);
    if (header) {
      const first = Number(header[1]);
      blocks.push({ line: first - 1, count: header[2] ? Number(header[2]) - first + 1 : 1,
        renumberedBy: header[4] ? Number(header[4]) : 0, removed: [], added: [] });
    } else if (line[0] === '-') {
      blocks.at(-1).removed.push(line.slice(1));
    } else if (line[0] === '+') {
      blocks.at(-1).added.push(line.slice(1));
    } else {
      assert.fail(`not a changes line: ${JSON.stringify(line)}`);
    }
  }
  const result = [];
  let cursor = 0;
  for (const block of blocks) {
    assert.ok(block.line >= cursor && block.line <= old.length, 'blocks in order and inside the tree');
    result.push(...old.slice(cursor, block.line));
    cursor = block.line;
    if (block.renumberedBy) {
      for (const line of old.slice(cursor, cursor + block.count)) {
        result.push(line.replace(/^(\t*)(0|[1-9]\d*) /, (all, tabs, number) =>
          `${tabs}${Number(number) + block.renumberedBy} `));
      }
      cursor += block.count;
    } else {
      for (const removed of block.removed) {
        assert.equal(old[cursor], removed, `line ${cursor + 1} is the one removed`);
        cursor += 1;
      }
      result.push(...block.added);
    }
  }
  result.push(...old.slice(cursor));
  const rebuilt = result.join('\n');
  // The focused line after the blank line (left out when the blocks end
  // with it) is the rebuilt tree's last line.
  if (index < lines.length) assert.equal(lines.slice(index + 1).join('\n'), result.at(-1), 'the focused line');
  else assert.equal(lines.at(-1), `+${result.at(-1)}`, 'the focused line changed');
  return rebuilt;
}

// Keeps a client's copy of each window's tree, as an agent would.
export class TreeCopies {
  constructor() { this.trees = new Map(); this.sent = 0; this.whole = 0; }

  // The tree an answer stands for; `facts` is its JSON text content.
  take(windowId, text, facts) {
    this.sent += text.length + facts.length;
    let tree;
    if (isChanges(text)) {
      assert.ok(this.trees.has(windowId), 'changes come only for a window seen before');
      assert.equal(basedOn(text), this.trees.get(windowId).id, 'the changes apply to the last tree received');
      tree = applyChanges(this.trees.get(windowId).tree, text);
    } else {
      tree = text;
    }
    this.trees.set(windowId, { id: JSON.parse(facts).snapshot.id, tree });
    return tree;
  }
}
