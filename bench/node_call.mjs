// Measures what a call through the Node package costs against the command line on one
// workbook, in alternating rounds, and writes the section "Node package" of the results file:
//
//   node bench/node_call.mjs --project DIR [--book FILE] [--rounds N] [--results FILE]
//
// DIR is a project with the package installed (scripts/test-node.sh leaves one in
// build/node/project). Each round times, in turn, on a fresh copy made before the clock
// starts: the package's executable run directly with the add's four arguments (the command
// line), add() on the path, add() on the workbook's bytes (its temporary file included),
// listGroups() on the path against `--list --json` run directly, and the npx script
// (`node cli.js`, what `npx xlsx-sparkline` runs once npx has found it). The command line is
// spawned from this same process with spawnSync and timed from the call to its return;
// the package's calls from the call to the Promise's settling. Medians and 90th percentiles.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    project: { type: 'string' },
    book: { type: 'string', default: 'examples/sales.xlsx' },
    rounds: { type: 'string', default: '200' },
    results: { type: 'string', default: 'bench/RESULTS.md' },
  },
});
if (!values.project) throw new Error('usage: node bench/node_call.mjs --project DIR [--book FILE] [--rounds N] [--results FILE]');
const rounds = Number(values.rounds);
const require = createRequire(path.join(path.resolve(values.project), 'package.json'));
const packageDir = path.dirname(require.resolve('xlsx-sparkline/package.json'));
const xs = require('xlsx-sparkline');
const binary = path.join(packageDir, 'bin', `${process.platform}-${process.arch}`, 'xlsx-sparkline');
const cliScript = path.join(packageDir, 'cli.js');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'xs-node-bench-'));
const copy = path.join(work, 'book.xlsx');
const original = fs.readFileSync(values.book);
const sheet = 'sales';
const add = [sheet, 'H2,H3,H4,H5', 'sales!B2:G2,sales!B3:G3,sales!B4:G4,sales!B5:G5'];

function runSync(file, args) {
  const result = spawnSync(file, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  if (result.status !== 0) throw new Error(`${file} ${args.join(' ')}: status ${result.status} ${result.stdout}`);
}

// Each program: [name, kind of work, function returning a Promise or nothing]. The bound
// applies to the package's calls; the npx script pays for a Node start of its own.
const programs = [
  ['command line: add', 'add', () => runSync(binary, [copy, ...add])],
  ['add() on the path', 'add', () => xs.add(copy, ...add)],
  ['add() on a Buffer', 'add', () => xs.add(original, ...add)],
  ['npx script: add', 'add', () => runSync(process.execPath, [cliScript, copy, ...add])],
  ['command line: --list --json', 'list', () => runSync(binary, ['--list', '--json', copy])],
  ['listGroups() on the path', 'list', () => xs.listGroups(copy)],
];

const times = new Map(programs.map(([name]) => [name, []]));
for (let round = 0; round < rounds; round++) {
  for (const [name, , run] of programs) {
    fs.writeFileSync(copy, original);
    const start = performance.now();
    await run();
    times.get(name).push(performance.now() - start);
  }
}
fs.rmSync(work, { recursive: true, force: true });

const quantile = (list, q) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const baseline = { add: quantile(times.get('command line: add'), 0.5), list: quantile(times.get('command line: --list --json'), 0.5) };
const rows = programs.map(([name, kind]) => {
  const median = quantile(times.get(name), 0.5);
  const base = baseline[kind];
  const bound = Math.max(1.2 * base, base + 2);
  return `| ${name} | ${median.toFixed(2)} | ${quantile(times.get(name), 0.9).toFixed(2)} | ${(median / base).toFixed(2)} | ` +
    `${(median - base).toFixed(2)} | ${!name.includes('()') ? '' : median <= bound ? 'yes' : 'NO'} |`;
});
const cpus = os.cpus().length;
const affinity = spawnSync('nproc', [], { encoding: 'utf8' }).stdout.trim();
const section = [
  `## Node package (${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC; node ${process.version}; ` +
    `${rounds} alternating rounds on ${path.basename(values.book)}; ${affinity} of ${cpus} cores; load ${os.loadavg()[0].toFixed(2)} at the end)`,
  '',
  'Wall ms per call. The command line is the package\'s executable spawned directly from the same Node process; ' +
    'the bound is 1.2 × the command line or 2 ms more, whichever is larger. add() on a Buffer also makes its private ' +
    'folder, writes the bytes there, reads the result back and removes the folder, which the command line\'s caller ' +
    'does not do; the npx script starts a Node of its own.',
  '',
  '| call | median ms | p90 ms | / command line | + ms | within the bound |',
  '|---|---:|---:|---:|---:|---|',
  ...rows,
  '',
].join('\n');
console.log(section);

// The section replaces the one an earlier run wrote, and nothing else.
let results = fs.existsSync(values.results) ? fs.readFileSync(values.results, 'utf8') : '';
const start = results.search(/^## Node package\b/m);
if (start >= 0) {
  const next = results.slice(start + 1).search(/^## /m);
  results = results.slice(0, start) + (next >= 0 ? results.slice(start + 1 + next) : '');
}
fs.writeFileSync(values.results, `${results.replace(/\n*$/, '\n\n')}${section}`);
