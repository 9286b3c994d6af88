"""Peer: openpyxl in read-only mode, every cell of every sheet turned into text.

Usage: python3 openpyxl_cells.py WORKBOOK.xlsx
Prints the number of non-empty cells, so the work cannot be skipped.
"""
import sys

import openpyxl


def to_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def main():
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
    cells = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            texts = ["" if v is None else to_text(v) for v in row]
            cells += sum(1 for t in texts if t)
    wb.close()
    print(cells)


if __name__ == "__main__":
    main()
