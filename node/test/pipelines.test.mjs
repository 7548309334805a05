// The real pipelines: ExcelJS and SheetJS fill a template and drop its sparklines when they
// write; copyGroups puts them back, and the listing shows the template's groups again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import ExcelJS from 'exceljs';
import XLSX from 'xlsx';
import { copyGroups, listGroups } from 'xlsx-sparkline';

import { freshFolder, groupsOf, makeTemplate, project } from './support.mjs';

async function assertRestored(template, report, dropped) {
  const expected = groupsOf(await listGroups(template));
  assert.equal(expected[0].groups[0].sparklines.length, 4);
  assert.deepEqual(groupsOf(await listGroups(dropped)).map((s) => s.groups), [[]], 'the library kept the groups');
  assert.deepEqual(groupsOf(await listGroups(report)), expected);
}

test('ExcelJS: the example as README shows it restores the groups ExcelJS dropped', async () => {
  const folder = freshFolder();
  const template = makeTemplate(folder);
  // The example writes report.xlsx and then restores it; a copy made by ExcelJS alone shows
  // the groups were really dropped.
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(template);
  await book.xlsx.writeFile(path.join(folder, 'dropped.xlsx'));

  execFileSync(process.execPath, [path.join(project, 'examples', 'exceljs_pipeline.mjs')], { cwd: folder });

  const report = path.join(folder, 'report.xlsx');
  await assertRestored(template, report, path.join(folder, 'dropped.xlsx'));
  const read = new ExcelJS.Workbook();
  await read.xlsx.readFile(report);
  assert.equal(read.getWorksheet('sales').getCell('C4').value, ((4 * 7 + 3 * 3) % 20) + 5);
  // Nothing missing any more: a second copy writes nothing.
  const bytes = fs.readFileSync(report);
  assert.equal(await copyGroups(template, report), false);
  assert.deepEqual(fs.readFileSync(report), bytes);
});

test('SheetJS: a workbook written to a Buffer gets its groups back as a Buffer', async () => {
  const folder = freshFolder();
  const template = makeTemplate(folder);
  const book = XLSX.readFile(template);
  XLSX.utils.sheet_add_aoa(book.Sheets.sales, [[42, 43, 44]], { origin: 'B3' });
  const written = XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });

  const restored = await copyGroups(template, written);

  assert.ok(Buffer.isBuffer(restored));
  await assertRestored(template, restored, written);
  assert.deepEqual(XLSX.utils.sheet_to_json(XLSX.read(restored).Sheets.sales, { header: 1, range: 'B3:D3' }), [[42, 43, 44]]);
});
