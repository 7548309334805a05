// Every failure reaches the caller as the tool's one line, the same the command line prints,
// with the workbook untouched; what is not the tool's one line (a signal, a status it never
// uses, output on standard error, a tool that can't start) is never taken for a success.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import ExcelJS from 'exceljs';
import { add, copyGroups, listGroups, XlsxSparklineError } from 'xlsx-sparkline';

import { fakeTool, freshFolder, makeTemplate, runCli, sales, tmp } from './support.mjs';

// Files the cases name: a copy of the example, junk under a workbook's name, the example
// under a name that can't be saved, and a workbook whose only sheet is "other".
async function fixtures() {
  const folder = freshFolder();
  const file = (name) => path.join(folder, name);
  fs.copyFileSync(sales, file('book.xlsx'));
  fs.copyFileSync(sales, file('book.txt'));
  fs.writeFileSync(file('junk.xlsx'), 'not a workbook\n');
  const other = new ExcelJS.Workbook();
  other.addWorksheet('other').getCell('A1').value = 1;
  await other.xlsx.writeFile(file('other.xlsx'));
  makeTemplate(folder);
  return file;
}

// Each case: the call, the command line's arguments, and the text both give.
const cases = [
  ['a sheet the workbook lacks', (f) => add(f('book.xlsx'), 'Data', 'H2', 'sales!B2:G2'),
    (f) => [f('book.xlsx'), 'Data', 'H2', 'sales!B2:G2'], 'sheet Data does not exist'],
  ['lists of different lengths', (f) => add(f('book.xlsx'), 'sales', ['H2', 'H3'], ['sales!B2:G2']),
    (f) => [f('book.xlsx'), 'sales', 'H2,H3', 'sales!B2:G2'],
    "must have the same number of 'Location' and 'Range' parameters"],
  ['a sheet name with a bracket', (f) => add(f('book.xlsx'), 'a[b', 'H2', 'sales!B2:G2'),
    (f) => [f('book.xlsx'), 'a[b', 'H2', 'sales!B2:G2'], 'the sheet can not contain any of the characters :\\/?*[or]'],
  ['no workbook at all', (f) => add(f('junk.xlsx'), 'sales', 'H2', 'sales!B2:G2'),
    (f) => [f('junk.xlsx'), 'sales', 'H2', 'sales!B2:G2'], 'zip: not a valid zip file'],
  ['a missing file', (f) => add(f('missing.xlsx'), 'sales', 'H2', 'sales!B2:G2'),
    (f) => [f('missing.xlsx'), 'sales', 'H2', 'sales!B2:G2'], /^open .*missing\.xlsx: no such file or directory$/],
  ['a name that is not saved', (f) => add(f('book.txt'), 'sales', 'H2', 'sales!B2:G2'),
    (f) => [f('book.txt'), 'sales', 'H2', 'sales!B2:G2'], 'unsupported workbook file format'],
  ['listing no workbook', (f) => listGroups(f('junk.xlsx')), (f) => ['--list', f('junk.xlsx')], 'zip: not a valid zip file'],
  ['listing a missing file', (f) => listGroups(f('missing.xlsx')), (f) => ['--list', f('missing.xlsx')],
    /^open .*missing\.xlsx: no such file or directory$/],
  ['copying from no workbook', (f) => copyGroups(f('junk.xlsx'), f('book.xlsx')),
    (f) => ['--copy', f('junk.xlsx'), f('book.xlsx')], 'zip: not a valid zip file'],
  ['copying to a workbook without the sheet', (f) => copyGroups(f('template.xlsx'), f('other.xlsx')),
    (f) => ['--copy', f('template.xlsx'), f('other.xlsx')], 'sheet sales does not exist'],
];

// The workbook of a command line: the first argument of the main form, else the last.
const workbookOf = (args) => (args[0].startsWith('--') ? args.at(-1) : args[0]);

test('each failure rejects with the command line\'s line and status, the files untouched', async (t) => {
  const f = await fixtures();
  for (const [name, call, args, expected] of cases) {
    await t.test(name, async () => {
      const before = new Map(fs.readdirSync(path.dirname(f('x'))).map((n) => [n, fs.readFileSync(f(n))]));
      const error = await call(f).then(() => assert.fail('resolved'), (e) => e);
      const cli = runCli(args(f));

      assert.ok(error instanceof XlsxSparklineError, String(error));
      assert.equal(cli.status, 1);
      assert.equal(cli.stderr, '');
      assert.equal(error.text, cli.stdout.replace(/\n$/, ''));
      if (expected instanceof RegExp) assert.match(error.text, expected);
      else assert.equal(error.text, expected);
      assert.equal(error.message, error.text);
      assert.equal(error.status, 1);
      assert.equal(error.signal, null);
      assert.equal(error.workbook, workbookOf(args(f)));
      for (const [n, bytes] of before) assert.deepEqual(fs.readFileSync(f(n)), bytes, `${n} changed`);
    });
  }
});

// Stand-ins for the tool ending in ways it never does, or in its own ways with odd output.
const ends = [
  ['a signal', 'kill -KILL $$', { text: 'xlsx-sparkline was ended by signal SIGKILL', status: null, signal: 'SIGKILL' }],
  ['a signal after output', 'echo half; echo more >&2; kill -TERM $$',
    { text: 'xlsx-sparkline was ended by signal SIGTERM: half\nmore', status: null, signal: 'SIGTERM' }],
  ['a status the tool never uses', 'echo partial; exit 7',
    { text: 'xlsx-sparkline ended with status 7, which it never uses: partial', status: 7, signal: null }],
  ['status 1 and its line', 'echo "a failure"; exit 1', { text: 'a failure', status: 1, signal: null }],
  ['status 1 and nothing printed', 'exit 1',
    { text: 'xlsx-sparkline ended with status 1 and printed nothing', status: 1, signal: null }],
  ['status 1 and standard error', 'echo one; echo two >&2; exit 1', { text: 'one\ntwo', status: 1, signal: null }],
  ['status 1 and two lines', 'printf "one\\ntwo\\n"; exit 1', { text: 'one\ntwo', status: 1, signal: null }],
  ['wrong arguments', 'echo "usage: xlsx-sparkline"; exit 2', { text: 'usage: xlsx-sparkline', status: 2, signal: null }],
];

// Runs WORK with XLSX_SPARKLINE_BINARY set to BINARY.
async function withBinary(binary, work) {
  process.env.XLSX_SPARKLINE_BINARY = binary;
  try {
    return await work();
  } finally {
    delete process.env.XLSX_SPARKLINE_BINARY;
  }
}

test('a signal, an unknown status or more than one line rejects with all the tool printed', async (t) => {
  const folder = freshFolder();
  const book = path.join(folder, 'book.xlsx');
  fs.copyFileSync(sales, book);
  const bytes = fs.readFileSync(book);
  for (const [name, body, expected] of ends) {
    await t.test(name, () => withBinary(fakeTool(folder, body), async () => {
      for (const call of [() => add(book, 'sales', 'H2', 'sales!B2:G2'), () => add(bytes, 'sales', 'H2', 'sales!B2:G2'),
        () => listGroups(book), () => copyGroups(bytes, book)]) {
        const error = await call().then(() => assert.fail('resolved'), (e) => e);
        assert.ok(error instanceof XlsxSparklineError, String(error));
        assert.deepEqual({ text: error.text, status: error.status, signal: error.signal }, expected);
      }
      assert.deepEqual(fs.readdirSync(tmp), [], 'a private folder was left behind');
    }));
  }
});

test('a file a killed run left beside the bytes is removed with their folder', async () => {
  const folder = freshFolder();
  await withBinary(fakeTool(folder, 'echo half > .workbook.xlsx.stray; kill -KILL $$'), async () => {
    await assert.rejects(add(fs.readFileSync(sales), 'sales', 'H2', 'sales!B2:G2'), { signal: 'SIGKILL' });
  });
  assert.deepEqual(fs.readdirSync(tmp), []);
});

test('a tool that can not start rejects naming it, its folder removed', async (t) => {
  const folder = freshFolder();
  const plain = path.join(folder, 'not-executable');
  fs.writeFileSync(plain, '#!/bin/sh\nexit 0\n', { mode: 0o644 });
  const missing = path.join(folder, 'missing');
  for (const [binary, reason] of [[missing, 'no such file'], [plain, 'permission denied']]) {
    await t.test(reason, () => withBinary(binary, async () => {
      await assert.rejects(add(fs.readFileSync(sales), 'sales', 'H2', 'sales!B2:G2'),
        { name: 'XlsxSparklineError', text: `cannot run ${binary}: ${reason}`, status: null });
      assert.deepEqual(fs.readdirSync(tmp), []);
    }));
  }
});

test('lists the command line would cut differently, and wrong types, are refused before the tool runs', async () => {
  const folder = freshFolder();
  const book = path.join(folder, 'book.xlsx');
  fs.copyFileSync(sales, book);
  const bytes = fs.readFileSync(book);
  await withBinary(fakeTool(folder, 'echo ran; exit 1'), async () => {
    await assert.rejects(add(book, 'sales', ['H2', 'H3,H4'], ['a', 'b']),
      { name: 'RangeError', message: 'targets item "H3,H4" holds a comma, which would cut it in two' });
    await assert.rejects(add(book, 'sales', ['H2'], []), { name: 'RangeError', message: 'ranges is an empty array' });
    await assert.rejects(add(book, 'sales', ['H2', 3], 'a,b'), { name: 'TypeError' });
    await assert.rejects(add(book, 7, 'H2', 'a'), { name: 'TypeError' });
    await assert.rejects(add(42, 'sales', 'H2', 'a'), { name: 'TypeError' });
    await assert.rejects(add(bytes, 'sales', 'H2', 'a', { name: '../book.xlsx' }), { name: 'TypeError' });
    await assert.rejects(copyGroups(bytes, bytes, { name: 'a.xlsx', templateName: 'a.xlsx' }), { name: 'TypeError' });
    // A string is the command line's argument as it is, commas and all.
    await assert.rejects(add(book, 'sales', 'H2,H3', 'a'), { text: 'ran' });
  });
  assert.deepEqual(fs.readdirSync(tmp), []);
});
