#!/usr/bin/env node
// A minimal sidecar client for the computer-use agent: connects to the agent's
// socket, sends JSON requests one at a time (adding the session token and an id
// where missing), and prints each reply line on standard output.
//
//   node computer-sidecar.js --socket PATH --token-file PATH [--timeout SECONDS] [REQUEST...]
//
// Each REQUEST is a JSON object; a bare word such as `handshake` stands for
// {"method":"handshake"}. Without REQUEST arguments, requests are read from
// standard input, one per line. The exit status is 0 when every request got a
// reply, 1 otherwise.
'use strict';

const fs = require('fs');
const net = require('net');
const readline = require('readline');

function usage(message) {
  if (message) process.stderr.write(`computer-sidecar: ${message}\n`);
  process.stderr.write('usage: computer-sidecar.js --socket PATH --token-file PATH [--timeout SECONDS] [REQUEST...]\n');
  process.exit(2);
}

function parseArguments(argv) {
  const options = { socket: null, tokenFile: null, timeoutSeconds: 30, requests: [] };
  for (let i = 0; i < argv.length; i += 1) {
    const argument = argv[i];
    if (argument === '--socket' || argument === '--token-file' || argument === '--timeout') {
      if (i + 1 >= argv.length) usage(`${argument} needs a value`);
      const value = argv[i + 1];
      i += 1;
      if (argument === '--socket') options.socket = value;
      else if (argument === '--token-file') options.tokenFile = value;
      else {
        options.timeoutSeconds = Number(value);
        if (!(options.timeoutSeconds > 0)) usage('--timeout needs a positive number of seconds');
      }
    } else {
      options.requests.push(argument);
    }
  }
  if (!options.socket) usage('--socket is required');
  if (!options.tokenFile) usage('--token-file is required');
  return options;
}

function parseRequest(text, nextId, token) {
  const trimmed = text.trim();
  let request;
  if (/^[A-Za-z][A-Za-z0-9]*$/.test(trimmed)) {
    request = { method: trimmed };
  } else {
    request = JSON.parse(trimmed);
    if (request === null || typeof request !== 'object' || Array.isArray(request)) {
      throw new Error('a request must be a JSON object');
    }
  }
  if (!Object.prototype.hasOwnProperty.call(request, 'id')) request.id = nextId;
  if (!Object.prototype.hasOwnProperty.call(request, 'token')) request.token = token;
  return request;
}

// Requests one per line as they come, so that a program can choose each
// request after reading the reply to the one before.
async function* standardInputLines() {
  const reader = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  for await (const line of reader) {
    if (line.trim() !== '') yield line;
  }
}

function connect(socketPath) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection({ path: socketPath });
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

// Yields reply lines as they arrive; `next(timeoutMs)` resolves to a line, or
// null at end of stream or when the time runs out.
function replyReader(socket) {
  const lines = [];
  const waiters = [];
  let buffer = '';
  let ended = false;
  const settle = () => {
    while (waiters.length > 0 && (lines.length > 0 || ended)) {
      const waiter = waiters.shift();
      clearTimeout(waiter.timer);
      waiter.resolve(lines.length > 0 ? lines.shift() : null);
    }
  };
  socket.setEncoding('utf8');
  socket.on('data', (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, newline));
      buffer = buffer.slice(newline + 1);
    }
    settle();
  });
  socket.on('end', () => { ended = true; settle(); });
  socket.on('close', () => { ended = true; settle(); });
  socket.on('error', () => { ended = true; settle(); });
  return {
    next(timeoutMs) {
      return new Promise((resolve) => {
        const waiter = { resolve, timer: null };
        waiter.timer = setTimeout(() => {
          const index = waiters.indexOf(waiter);
          if (index >= 0) waiters.splice(index, 1);
          resolve(null);
        }, timeoutMs);
        waiters.push(waiter);
        settle();
      });
    },
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  let token;
  try {
    token = fs.readFileSync(options.tokenFile, 'utf8').trim();
  } catch (error) {
    usage(`cannot read the token file: ${error.message}`);
  }
  const texts = options.requests.length > 0 ? options.requests : standardInputLines();

  let socket;
  try {
    socket = await connect(options.socket);
  } catch (error) {
    process.stderr.write(`computer-sidecar: cannot connect to ${options.socket}: ${error.message}\n`);
    process.exit(1);
  }
  const replies = replyReader(socket);

  let allAnswered = true;
  let nextId = 1;
  for await (const text of texts) {
    let request;
    try {
      request = parseRequest(text, nextId, token);
    } catch (error) {
      process.stderr.write(`computer-sidecar: skipping a request that is not JSON: ${error.message}\n`);
      allAnswered = false;
      continue;
    }
    nextId = (typeof request.id === 'number' ? request.id : nextId) + 1;
    socket.write(`${JSON.stringify(request)}\n`);
    const reply = await replies.next(options.timeoutSeconds * 1000);
    if (reply === null) {
      process.stderr.write(`computer-sidecar: no reply to request ${JSON.stringify(request.id)} (method ${JSON.stringify(request.method)})\n`);
      allAnswered = false;
      break;
    }
    process.stdout.write(`${reply}\n`);
  }
  socket.end();
  socket.destroy();
  process.exitCode = allAnswered ? 0 : 1;
}

main().catch((error) => {
  process.stderr.write(`computer-sidecar: ${error.stack || error}\n`);
  process.exit(1);
});
