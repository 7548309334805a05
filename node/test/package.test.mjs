// The package as installed: its version, the binary it picks for each platform, the npx
// command line, and require beside import.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import * as imported from 'xlsx-sparkline';
import importedDefault from 'xlsx-sparkline';

import { fakeTool, freshFolder, installed, project, runCli, sales } from './support.mjs';

const require = createRequire(import.meta.url);
const packageJson = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));

// Runs node with process.platform and process.arch set to PLATFORM and ARCH first, then SCRIPT.
function nodeAs(platform, arch, args, options = {}) {
  const preload = `Object.defineProperty(process, 'platform', { value: ${JSON.stringify(platform)} });` +
    `Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} });`;
  const env = { ...process.env, ...options.env };
  delete env.XLSX_SPARKLINE_BINARY;
  return spawnSync(process.execPath, ['--import', `data:text/javascript,${encodeURIComponent(preload)}`, ...args],
    { encoding: 'utf8', cwd: options.cwd ?? project, env });
}

const callAdd = `require('xlsx-sparkline').add(${JSON.stringify(sales)}, 'Nope', 'H2', 'x')` +
  '.then(() => console.log("resolved"), (e) => console.log(e.name + ": " + e.text))';

test('the version is the tool\'s, and the tarball carries both architectures\' executables', () => {
  assert.equal(packageJson.version, process.env.XS_VERSION, 'XS_VERSION is CMakeLists.txt\'s version');
  assert.match(runCli(['--version']).stdout, new RegExp(`^xlsx-sparkline ${packageJson.version.replaceAll('.', '\\.')}[ \\n]`));
  for (const platform of ['linux-x64', 'linux-arm64']) {
    const stat = fs.statSync(path.join(installed, 'bin', platform, 'xlsx-sparkline'));
    assert.ok(stat.isFile() && (stat.mode & 0o111) === 0o111, `${platform}: mode ${stat.mode.toString(8)}`);
  }
});

test('each platform runs its own binary, and another platform is refused clearly', () => {
  // A copy of the installed package whose binaries say which ran.
  const folder = freshFolder();
  const copy = path.join(folder, 'node_modules', 'xlsx-sparkline');
  fs.cpSync(installed, copy, { recursive: true });
  for (const platform of ['linux-x64', 'linux-arm64']) {
    fakeTool(path.join(copy, 'bin', platform), `echo "${platform} ran"; exit 1`, 'xlsx-sparkline');
  }
  const cases = [
    ['linux', 'x64', 'XlsxSparklineError: linux-x64 ran'],
    ['linux', 'arm64', 'XlsxSparklineError: linux-arm64 ran'],
    ['darwin', 'arm64', 'XlsxSparklineError: xlsx-sparkline runs on linux-x64 and linux-arm64, not on darwin-arm64'],
    ['linux', 'ia32', 'XlsxSparklineError: xlsx-sparkline runs on linux-x64 and linux-arm64, not on linux-ia32'],
  ];
  for (const [platform, arch, expected] of cases) {
    const run = nodeAs(platform, arch, ['-e', callAdd], { cwd: folder });
    assert.equal(run.stdout, `${expected}\n`, `${platform}-${arch}: ${run.stderr}`);
    assert.equal(run.status, 0);
  }
  const bin = nodeAs('win32', 'x64', [path.join(copy, 'cli.js'), '--version'], { cwd: folder });
  assert.deepEqual([bin.stdout, bin.status], ['xlsx-sparkline runs on linux-x64 and linux-arm64, not on win32-x64\n', 1]);
});

test('npx xlsx-sparkline passes on the arguments, the output, the status and the signal', () => {
  const folder = freshFolder();
  const book = path.join(folder, 'book.xlsx');
  fs.copyFileSync(sales, book);
  const npx = spawnSync('npx', ['--no-install', 'xlsx-sparkline', book, 'sales', 'H2,H3', 'sales!B2:G2,sales!B3:G3'],
    { encoding: 'utf8', cwd: project });
  assert.deepEqual([npx.stdout, npx.stderr, npx.status], ['', '', 0]);
  assert.match(runCli(['--list', book]).stdout, /^sales\n {2}group 1: 2 sparklines \(line\)\n {4}H2 <- sales!B2:G2\n/);
  const usage = runCli(['--list']);
  assert.match(usage.stdout, /^usage: xlsx-sparkline WORKBOOK /);
  assert.deepEqual([usage.stderr, usage.status, usage.signal], ['', 2, null]);
  const fakes = [
    ['printf "%s|" "$@"; echo; echo err >&2; exit 1', { stdout: 'a b|\'c\'|$HOME|\n', stderr: 'err\n', status: 1, signal: null }],
    ['kill -TERM $$', { stdout: '', stderr: '', status: null, signal: 'SIGTERM' }],
    ['exit 5', { stdout: '', stderr: '', status: 5, signal: null }],
  ];
  for (const [body, expected] of fakes) {
    const env = { ...process.env, XLSX_SPARKLINE_BINARY: fakeTool(folder, body) };
    assert.deepEqual(runCli(['a b', "'c'", '$HOME'], { env }), expected, body);
  }
});

test('a success passes on what the tool wrote on standard error', () => {
  const folder = freshFolder();
  const env = { XLSX_SPARKLINE_BINARY: fakeTool(folder, 'echo note >&2; exit 0') };
  const run = spawnSync(process.execPath, ['-e', callAdd.replace("'Nope'", "'sales'")],
    { encoding: 'utf8', cwd: project, env: { ...process.env, ...env } });
  assert.deepEqual([run.stdout, run.stderr, run.status], ['resolved\n', 'note\n', 0]);
});

test('require and import give the same functions and the same error class', () => {
  const required = require('xlsx-sparkline');
  assert.deepEqual(Object.keys(required).sort(), ['XlsxSparklineError', 'add', 'copyGroups', 'listGroups']);
  for (const name of Object.keys(required)) {
    assert.equal(imported[name], required[name], name);
    assert.equal(importedDefault[name], required[name], name);
  }
  assert.equal(typeof required.add, 'function');
});

test('the hand-written types check with tsc, in ES modules and CommonJS', () => {
  const tsc = path.join(project, 'node_modules', 'typescript', 'bin', 'tsc');
  const run = spawnSync(process.execPath, [tsc, '-p', path.join(project, 'test', 'types')], { encoding: 'utf8' });
  assert.equal(run.stdout + run.stderr, '');
  assert.equal(run.status, 0);
});
