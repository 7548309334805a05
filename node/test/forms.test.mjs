// Workbooks as paths and as Buffers: the Buffer form gives the bytes the path form leaves in
// the file, and leaves nothing in the temporary folder.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import XLSX from 'xlsx';
import { add, copyGroups, listGroups } from 'xlsx-sparkline';

import { freshFolder, groupsOf, makeTemplate, sales, salesRanges, salesTargets, tmp } from './support.mjs';

test('add: the Buffer form equals the path form, and a URL is a path', async () => {
  const folder = freshFolder();
  const book = path.join(folder, 'book.xlsx');
  const viaUrl = path.join(folder, 'url.xlsx');
  fs.copyFileSync(sales, book);
  fs.copyFileSync(sales, viaUrl);
  const input = fs.readFileSync(sales);

  const bytes = await add(input, 'sales', salesTargets.split(','), salesRanges.split(','));
  assert.equal(await add(book, 'sales', salesTargets, salesRanges), undefined);
  await add(pathToFileURL(viaUrl), 'sales', salesTargets, salesRanges);

  assert.ok(Buffer.isBuffer(bytes));
  assert.deepEqual(fs.readFileSync(sales), input, 'the input was changed');
  assert.deepEqual(bytes, fs.readFileSync(book));
  assert.deepEqual(fs.readFileSync(viaUrl), fs.readFileSync(book));
  assert.equal(groupsOf(await listGroups(bytes))[0].groups[0].sparklines.length, 4);
  assert.deepEqual(fs.readdirSync(tmp), []);
});

test('add: a workbook of more than a MiB in bytes equals its path form too', async () => {
  // Random text compresses little: a workbook above the size written and read synchronously.
  const rows = Array.from({ length: 6000 }, () => Array.from({ length: 8 }, () => crypto.randomBytes(16).toString('hex')));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'data');
  const input = XLSX.write(book, { type: 'buffer', bookType: 'xlsx', compression: true });
  assert.ok(input.length > 1 << 20, `only ${input.length} bytes`);
  const file = path.join(freshFolder(), 'large.xlsx');
  fs.writeFileSync(file, input);

  const bytes = await add(input, 'data', 'I1,I2', 'data!A1:H1,data!A2:H2');
  await add(file, 'data', 'I1,I2', 'data!A1:H1,data!A2:H2');

  assert.deepEqual(bytes, fs.readFileSync(file));
  assert.deepEqual(fs.readdirSync(tmp), []);
});

test('the name of the bytes decides the saved content type', async () => {
  const asXlsm = await add(fs.readFileSync(sales), 'sales', 'H2', 'sales!B2:G2', { name: 'book.xlsm' });
  const asXlsx = await add(fs.readFileSync(sales), 'sales', 'H2', 'sales!B2:G2');
  // The tool sees the bytes under the name given: .xlsm is saved as a macro workbook, .txt
  // not at all.
  assert.notDeepEqual(asXlsm, asXlsx);
  assert.deepEqual(groupsOf(await listGroups(asXlsm)), groupsOf(await listGroups(asXlsx)));
  await assert.rejects(add(fs.readFileSync(sales), 'sales', 'H2', 'sales!B2:G2', { name: 'book.txt' }),
    { text: 'unsupported workbook file format', workbook: 'book.txt' });
});

test('copyGroups: Buffers and paths in every pairing give the same bytes', async () => {
  const folder = freshFolder();
  const template = makeTemplate(folder);
  const templateBytes = fs.readFileSync(template);
  const report = fs.readFileSync(sales);

  const byPath = path.join(folder, 'report.xlsx');
  fs.writeFileSync(byPath, report);
  assert.equal(await copyGroups(template, byPath), true);
  const expected = fs.readFileSync(byPath);
  assert.equal(await copyGroups(template, byPath), false, 'a second copy wrote the workbook');
  assert.deepEqual(fs.readFileSync(byPath), expected);

  const mixed = path.join(folder, 'mixed.xlsx');
  fs.writeFileSync(mixed, report);
  assert.equal(await copyGroups(templateBytes, mixed), true);
  assert.deepEqual(fs.readFileSync(mixed), expected);
  assert.deepEqual(await copyGroups(template, report), expected);
  assert.deepEqual(await copyGroups(templateBytes, report), expected);
  // Nothing to copy: the bytes come back as they were.
  assert.deepEqual(await copyGroups(templateBytes, expected), expected);
  assert.deepEqual(groupsOf(await listGroups(expected)), groupsOf(await listGroups(templateBytes)));
  assert.deepEqual(fs.readdirSync(tmp), []);
});

test('listGroups: the Buffer form lists what the path form lists, under the name it is given', async () => {
  const folder = freshFolder();
  const template = makeTemplate(folder);
  const byPath = await listGroups(template);
  const byBytes = await listGroups(fs.readFileSync(template), { name: 'report.xlsx' });
  assert.equal(byPath.workbook, template);
  assert.equal(byBytes.workbook, 'report.xlsx');
  assert.deepEqual(groupsOf(byBytes), groupsOf(byPath));
  assert.deepEqual(fs.readdirSync(tmp), []);
});

test('calls at once on one workbook each add their group', async () => {
  const folder = freshFolder();
  const book = path.join(folder, 'book.xlsx');
  fs.copyFileSync(sales, book);
  const rows = [2, 3, 4, 5, 2, 3, 4, 5];
  await Promise.all(rows.map((row, i) => add(book, 'sales', `H${row}`, `sales!B${row}:${'BCDEFGH'[i % 6 + 1]}${row}`)));
  const groups = groupsOf(await listGroups(book))[0].groups;
  assert.equal(groups.length, rows.length);
  const made = groups.map((g) => `${g.sparklines[0].target} <- ${g.sparklines[0].range}`).sort();
  assert.deepEqual(made, rows.map((row, i) => `H${row} <- sales!B${row}:${'BCDEFGH'[i % 6 + 1]}${row}`).sort());
});
