// The types as CommonJS sees them through require.
import xlsxSparkline = require('xlsx-sparkline');

async function main(): Promise<void> {
  const listing: xlsxSparkline.Listing = await xlsxSparkline.listGroups(Buffer.alloc(0));
  const restored: Buffer = await xlsxSparkline.copyGroups('template.xlsx', Buffer.alloc(0));
  const error: xlsxSparkline.XlsxSparklineError = new xlsxSparkline.XlsxSparklineError('text');
  console.log(listing.workbook, restored, error.text);
}

void main();
