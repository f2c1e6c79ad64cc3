"""Reads a saved workbook with Python's openpyxl, a second reader beside the
tests' own: its strict XML parser refuses a part that is not well-formed, as a
spreadsheet program does.

Usage: xlsx_reader.py WORKBOOK

Prints one line, a JSON object in ASCII: the text of every cell of the first
sheet that has a value, by reference ("A1"), with "_xHHHH_" escapes decoded by
openpyxl's own rule. openpyxl hands inline cell text over as stored, escapes
and all. Exits non-zero, with the reason on stderr, when openpyxl cannot open
the workbook.
"""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def main(path):
    sheet = openpyxl.load_workbook(path).worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                cells[cell.coordinate] = unescape(str(cell.value))
    print(json.dumps(cells, ensure_ascii=True))


if __name__ == "__main__":
    main(sys.argv[1])
