// A report from a template with ExcelJS: it reads template.xlsx, fills in the figures and
// writes report.xlsx, dropping the template's sparklines as it writes; copyGroups puts them
// back. Run it in a folder holding template.xlsx (a workbook with sparklines on sheet sales).
import ExcelJS from 'exceljs';
import { copyGroups } from 'xlsx-sparkline';

const book = new ExcelJS.Workbook();
await book.xlsx.readFile('template.xlsx');
const sheet = book.getWorksheet('sales');
for (let row = 2; row <= 5; row++) {
  for (let column = 2; column <= 7; column++) {
    sheet.getCell(row, column).value = ((row * 7 + column * 3) % 20) + 5;
  }
}
await book.xlsx.writeFile('report.xlsx');         // written without the sparklines
await copyGroups('template.xlsx', 'report.xlsx'); // and they are back
