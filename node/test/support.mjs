// What the tests share: the installed package's command line, fixtures in fresh folders, and
// the listing's groups without the workbook's name.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The test project: test/ beside node_modules/, examples/ and fixtures/ (scripts/test-node.sh
// lays it out).
export const project = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const cli = path.join(project, 'node_modules', '.bin', 'xlsx-sparkline');
export const installed = path.join(project, 'node_modules', 'xlsx-sparkline');
export const sales = path.join(project, 'fixtures', 'sales.xlsx');
export const salesTargets = 'H2,H3,H4,H5';
export const salesRanges = 'sales!B2:G2,sales!B3:G3,sales!B4:G4,sales!B5:G5';

// A folder of this test file's own, also made its TMPDIR, so that what the package leaves
// there shows.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'xs-node-test-'));
export const tmp = path.join(root, 'tmp');
fs.mkdirSync(tmp);
process.env.TMPDIR = tmp;
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));

let folders = 0;
export function freshFolder() {
  const folder = path.join(root, `case-${++folders}`);
  fs.mkdirSync(folder);
  return folder;
}

// The command line as `npx xlsx-sparkline` runs it: its output, status and signal.
export function runCli(args, options = {}) {
  const result = spawnSync(cli, args, { encoding: 'utf8', ...options });
  if (result.error) throw result.error;
  return { stdout: result.stdout, stderr: result.stderr, status: result.status, signal: result.signal };
}

// A copy of the example workbook with the four sparklines of H2:H5, made by the command line.
export function makeTemplate(folder, name = 'template.xlsx') {
  const file = path.join(folder, name);
  fs.copyFileSync(sales, file);
  const run = runCli([file, 'sales', salesTargets, salesRanges]);
  if (run.status !== 0) throw new Error(`making the template failed: ${run.stdout}`);
  return file;
}

// The sheets of a listing with their groups, without the workbook's name.
export function groupsOf(listing) {
  return listing.sheets.map(({ name, kind, groups }) => ({ name, kind, groups }));
}

// A stand-in for the tool: a shell script with BODY.
export function fakeTool(folder, body, name = 'fake-tool') {
  const file = path.join(folder, name);
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return file;
}
