"""Reads a CSV file with Python's csv module, as the programs that import
CSV do: UTF-8 with its byte-order mark taken away, RFC 4180 quoting, and
strict, so that a badly quoted field is an error rather than a guess.

Usage: csv_reader.py FILE

Prints one line, a JSON array in ASCII: the rows, each an array of its
fields as read. Exits non-zero, with the reason on stderr, when the file
cannot be read as CSV.
"""
import csv
import json
import sys


def main(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f, strict=True))
    print(json.dumps(rows, ensure_ascii=True))


if __name__ == "__main__":
    main(sys.argv[1])
