#!/usr/bin/env python3
"""Checks that every include between the core's folders points down.

The folders of src/core stand on one another in one order, from the bottom
(README.md, "Layout", says the same):

    platform, shared, log, net, webdriver, site, files, settings, window,
    engine, and the engine's front door (src/core/scraper_engine.*) on top.

A file may include its own folder and the folders below it. An include that
points up the order, into a folder with no place in it, or from one side of
a folder into another (platform/posix and platform/win32) is printed with
its file, its line and both floors. The last line counts the includes that
point up and the circles between folders, so it also serves to show them:

    /usr/bin/python3 scripts/include-floors.py [FOLDER]

FOLDER is the core to look at, src/core when none is given (the tests give
one of their own). Fails when there is any.
"""
import os
import re
import sys

FLOORS = [
    "platform",
    "shared",
    "log",
    "net",
    "webdriver",
    "site",
    "files",
    "settings",
    "window",
    "engine",
]
# The files directly in src/core: the engine's front door.
TOP = "scraper_engine"
ORDER = FLOORS + [TOP]

CORE = "src/core"
SOURCE_ENDINGS = (".cpp", ".hpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of_source(relative):
    """The floor and the side (a subfolder, or None) of a file in the core."""
    parts = relative.split("/")
    if len(parts) == 1:
        return TOP, None
    side = parts[1] if len(parts) > 2 else None
    return parts[0], side


def floor_of_include(target, core):
    """The floor and side an include names, or None for a header that is
    not one of the core's folders (a generated header, a header of the
    including file's own folder)."""
    parts = target.split("/")
    if len(parts) == 1:
        # A header directly in src/core is the front door's; anything else
        # without a folder is generated into the build folder.
        return (TOP, None) if os.path.isfile(os.path.join(core, target)) else None
    if not os.path.isdir(os.path.join(core, parts[0])):
        return None
    side = parts[1] if len(parts) > 2 else None
    return parts[0], side


def describe(floor):
    if floor in ORDER:
        return f"{floor} (floor {ORDER.index(floor) + 1})"
    return f"{floor} (no floor)"


def circles(edges):
    """Every simple circle of the folder graph, each once, starting at its
    lowest floor."""
    nodes = sorted({n for edge in edges for n in edge}, key=rank)
    after = {n: sorted({b for a, b in edges if a == n}, key=rank) for n in nodes}
    found = []

    def walk(start, path):
        for nxt in after[path[-1]]:
            if nxt == start:
                found.append(path + [start])
            elif rank(nxt) > rank(start) and nxt not in path:
                walk(start, path + [nxt])

    for start in nodes:
        walk(start, [start])
    return found


def rank(floor):
    return ORDER.index(floor) if floor in ORDER else len(ORDER)


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    core = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, CORE)
    shown = os.path.relpath(core, root).replace(os.sep, "/")
    problems = []
    pointing_up = 0
    between_sides = 0
    edges = set()
    for folder, _, names in sorted(os.walk(core)):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, core).replace(os.sep, "/")
            floor, side = floor_of_source(relative)
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, start=1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    named = floor_of_include(match.group(1), core)
                    if named is None:
                        continue
                    target, target_side = named
                    where = f"{shown}/{relative}:{number}"
                    what = f'#include "{match.group(1)}"'
                    if target == floor:
                        if side and target_side and side != target_side:
                            problems.append(
                                f"{where}: {what}: the {side}/ side of {floor} "
                                f"includes its {target_side}/ side"
                            )
                            between_sides += 1
                        continue
                    edges.add((floor, target))
                    if floor not in ORDER or target not in ORDER:
                        unplaced = floor if floor not in ORDER else target
                        problems.append(
                            f"{where}: {what}: {describe(floor)} includes "
                            f"{describe(target)}; give {unplaced}/ a floor in "
                            f"scripts/include-floors.py and README.md"
                        )
                        pointing_up += 1
                    elif rank(target) > rank(floor):
                        problems.append(
                            f"{where}: {what}: {describe(floor)} includes "
                            f"{describe(target)}, which is above it"
                        )
                        pointing_up += 1
    found = circles(edges)
    for problem in problems:
        print(problem)
    for circle in found:
        print("circle: " + " -> ".join(circle))
    summary = f"includes pointing up: {pointing_up}; folder circles: {len(found)}"
    if between_sides:
        summary += f"; includes between sides: {between_sides}"
    print(summary)
    if problems or found:
        print(
            "Each folder of src/core includes only itself and the folders "
            "below it: " + ", ".join(ORDER) + " (from the bottom)."
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
