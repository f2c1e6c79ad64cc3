#!/usr/bin/env python3
"""Prints the slowest tests of a ctest run from its JUnit file
(ctest --output-junit): slowest_tests.py FILE [N, default 10]."""
import sys
import xml.etree.ElementTree as ET


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    cases = []
    for case in ET.parse(path).getroot().iter("testcase"):
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            continue
        status = case.get("status", "")
        cases.append((seconds, case.get("name", "?"), status))
    cases.sort(reverse=True)
    for seconds, name, status in cases[:count]:
        mark = "" if status in ("run", "") else f"  ({status})"
        print(f"  {seconds:7.1f} s  {name}{mark}")


if __name__ == "__main__":
    main()
