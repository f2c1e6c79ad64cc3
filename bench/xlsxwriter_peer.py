"""The same workbook written with Python's XlsxWriter, for workbook_bench.

Usage: xlsxwriter_peer.py CASE ROWS_FILE OUTPUT_DIR WATERMARK

Reads the rows the benchmark wrote, then times the writes of CASE and prints
one line: seconds=<wall> cpu=<user + system> rss_before_kb=<peak before
writing>.
"""
import os
import resource
import sys
import time

import xlsxwriter

FIELD_NAMES = [
    "MC Number", "USDOT Status", "MCS-150 Form Date", "State",
    "Operating Authority Status", "Entity Type", "Legal Name",
    "Carrier Full Name", "Carrier Name", "Telephone", "Email", "Address",
    "U.S DOT", "Vehicle Miles Traveled", "VMT Year", "Power Units",
    "DUNS Number", "Drivers", "Carrier Operation", "Passenger", "HM", "HHG",
    "New Entrant", "Operation Classification", "Cargo Classifications",
    "Cargo Info",
]
BANNER = "Made by Quellvar - Go see what's new -> "


def unescape(field):
    if "\\" not in field:
        return field
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            out.append({"t": "\t", "n": "\n", "\\": "\\"}[field[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_rows(path, count):
    rows = []
    with open(path, encoding="utf-8", newline="\n") as f:
        social = f.readline().rstrip("\n")
        for line in f:
            if len(rows) == count:
                break
            rows.append([unescape(v) for v in line.rstrip("\n").split("\t")])
    return social, rows


def write_workbook(rows, path, watermark, social):
    workbook = xlsxwriter.Workbook(path)
    sheet = workbook.add_worksheet("FMCSA Carriers")
    banner = workbook.add_format({
        "bold": True, "font_color": "#FFFFFF", "bg_color": "#111322",
        "align": "center", "valign": "vcenter", "font_size": 12, "text_wrap": True})
    header = workbook.add_format({
        "bold": True, "font_color": "#FFFFFF", "bg_color": "#0090A0",
        "align": "center", "valign": "vcenter", "border": 1})
    if os.path.exists(watermark):
        sheet.set_background(watermark)
    sheet.merge_range("A1:J2", BANNER + social, banner)
    if rows:
        for col, name in enumerate(FIELD_NAMES):
            sheet.write_string(3, col, name, header)
        for r, row in enumerate(rows):
            for col, value in enumerate(row):
                if value:
                    sheet.write_string(4 + r, col, value)
        sheet.set_column("A:F", 18)
        sheet.set_column("G:G", 35)
        sheet.set_column("H:I", 20)
        sheet.set_column("J:K", 25)
        sheet.set_column("L:L", 50)
        sheet.set_column("M:Z", 20)
    workbook.close()


def main():
    case, rows_file, out_dir, watermark = sys.argv[1:5]
    social, rows = read_rows(rows_file, int(case.split("-")[-1]))
    path = os.path.join(out_dir, "xlsxwriter.xlsx")
    rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    cpu_before = time.process_time()
    start = time.perf_counter()
    if case.startswith("batched-"):
        # As a run does: a write after every 20th record gathered, and one
        # more at the end.
        gathered = []
        for record in rows:
            gathered.append(record)
            if len(gathered) % 20 == 0:
                write_workbook(gathered, path, watermark, social)
        write_workbook(gathered, path, watermark, social)
    else:
        write_workbook(rows, path, watermark, social)
    seconds = time.perf_counter() - start
    cpu = time.process_time() - cpu_before
    print("seconds=%.6f cpu=%.6f rss_before_kb=%d" % (seconds, cpu, rss_before))


if __name__ == "__main__":
    main()
