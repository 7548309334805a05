// The types as an ES module sees them: each form's result, and misuses tsc must refuse.
import { add, copyGroups, listGroups, XlsxSparklineError, type Listing, type ProblemCode } from 'xlsx-sparkline';
import xlsxSparkline from 'xlsx-sparkline';

const bytes: Buffer = await add(Buffer.alloc(0), 'sales', ['H2'], 'sales!B2:G2', { name: 'book.xlsm' });
const nothing: void = await add('book.xlsx', 'sales', 'H2,H3', ['sales!B2:G2', 'sales!B3:G3']);
const written: boolean = await copyGroups('template.xlsx', new URL('file:///tmp/report.xlsx'));
const restored: Buffer = await copyGroups(bytes, new Uint8Array(), { templateName: 't.xlsx' });
const listing: Listing = await listGroups(restored);
const codes: ProblemCode[] = listing.sheets.flatMap((s) => s.groups.flatMap((g) => g.sparklines.flatMap((l) => l.problems.map((p) => p.code))));
const kind: 'worksheet' | 'chart sheet' | 'dialog sheet' | 'macro sheet' = listing.sheets[0].kind;

try {
  await xlsxSparkline.listGroups('book.xlsx');
} catch (error) {
  if (error instanceof XlsxSparklineError) {
    const line: string = error.text;
    const status: number | null = error.status;
    const workbook: string | null = error.workbook;
    console.log(line, status, workbook, error.signal, error.stdout, error.stderr);
  }
}

// @ts-expect-error a path form resolves to nothing, not to bytes
const notBytes: Buffer = await add('book.xlsx', 'sales', 'H2', 'sales!B2:G2');
// @ts-expect-error a path's copy resolves to whether it was written
const notBuffer: Buffer = await copyGroups('template.xlsx', 'report.xlsx');
// @ts-expect-error targets are strings
await add('book.xlsx', 'sales', [1], 'sales!B2:G2');
// @ts-expect-error the bytes' options belong to the bytes form
await add('book.xlsx', 'sales', 'H2', 'sales!B2:G2', { name: 'x.xlsx' });
// @ts-expect-error no such code
const wrong: ProblemCode = 'range_bad';

console.log(nothing, written, codes, kind, notBytes, notBuffer, wrong);
