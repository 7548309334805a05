#!/usr/bin/env node
'use strict';
// `npx xlsx-sparkline`: the tool itself, with the arguments, output and status it has. The
// signals that end a run are passed on to it, so that it removes its new file as it does
// when run directly; a run ended by a signal ends this process by the same signal.

const { spawn } = require('node:child_process');
const { binaryPath, unsupportedPlatform, startFailure } = require('./binary.js');

const FORWARDED = ['SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGTERM'];

function main() {
  const binary = binaryPath();
  if (binary === null) {
    process.stdout.write(`${unsupportedPlatform()}\n`);
    process.exitCode = 1;
    return;
  }
  const child = spawn(binary, process.argv.slice(2), { stdio: 'inherit', shell: false });
  const forward = (signal) => child.kill(signal);
  for (const signal of FORWARDED) process.on(signal, forward);
  child.on('error', (error) => {
    process.stdout.write(`${startFailure(binary, error)}\n`);
    process.exitCode = 1;
  });
  child.on('exit', (code, signal) => {
    for (const s of FORWARDED) process.off(s, forward);
    if (signal) {
      process.kill(process.pid, signal);
      return;
    }
    process.exitCode = code;
  });
}

main();
