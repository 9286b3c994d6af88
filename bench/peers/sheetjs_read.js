// Peer: SheetJS, readFile and sheet_to_json of every sheet.
// Usage: NODE_PATH=bench/.peers/node_modules node sheetjs_read.js WORKBOOK.xlsx
// Prints the number of rows produced, so the work cannot be skipped.
const XLSX = require("xlsx");

const wb = XLSX.readFile(process.argv[2]);
let rows = 0;
for (const name of wb.SheetNames) rows += XLSX.utils.sheet_to_json(wb.Sheets[name]).length;
console.log(rows);
