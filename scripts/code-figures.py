#!/usr/bin/env python3
"""Prints figures that show a reviewer how the code is put together.

For a tree (the repository this script is in when none is given):

  - how many try, catch and throw the code of each folder of src/core has
    (the floors of scripts/include-floors.py, from the bottom, then any
    folder without a floor, then the files directly in src/core), and of
    src/app and src/cli. Only keywords of the code count: comments, string
    and character literals and raw strings are left out, a macro's body is
    code. A rethrow (`throw;`) is a throw, and is counted on its own as
    well;
  - the largest source files of src, in lines;
  - the largest functions of src, in lines from the first line of the
    declaration (its template line, when it has one) to the closing brace
    of its body. A function is a body at namespace or class scope: a free
    function, a member function defined in its class or out of it
    (`Type Class::name(...) const {`), a constructor with its initialiser
    list. Everything inside a body is the function's own: its lambdas, its
    local classes, its blocks. A class, an enum, a namespace and an
    initialiser (a lambda given to a variable among them) are no function.

    /usr/bin/python3 scripts/code-figures.py [--core-only] [TREE]

--core-only keeps to src/core. The source files are the .cpp, .hpp and .h
files. The scan reads tokens and matches braces; it runs no compiler, so a
file whose braces do not match (a body split between the branches of an
#if) is named at the end, as its functions may be wrong.
"""
import argparse
import collections
import os
import re
import sys


def _floors():
    """The folders of src/core from the bottom, as the include floors check
    holds every include to them."""
    import importlib.util

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include-floors.py")
    found = importlib.util.spec_from_file_location("include_floors", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.FLOORS


FLOORS = _floors()
SOURCE_ENDINGS = (".cpp", ".hpp", ".h")
LARGEST_FILES = 10
LARGEST_FUNCTIONS = 15

KEYWORDS = ("try", "catch", "throw")
COUNTED = KEYWORDS + ("rethrow",)
WORD = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
DIRECTIVE = re.compile(r"[ \t]*([A-Za-z_]+)")
# Encoding prefixes of string and character literals, and those of raw
# strings.
LITERAL_PREFIXES = {"u8", "u", "U", "L"}
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
# An upper-case word that opens a declaration is a macro (Q_OBJECT,
# Q_PROPERTY(...), WINAPI): no part of a function's name.
MACRO = re.compile(r"[A-Z][A-Z0-9_]+$")
# What a class says before the colon of an access specifier (Qt adds
# signals and slots).
ACCESS = {"public", "protected", "private", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"}
# Words after a parameter list that keep it a function's.
AFTER_PARAMETERS = {
    "const",
    "volatile",
    "noexcept",
    "override",
    "final",
    "mutable",
    "throw",
    "try",
}
# Words whose parentheses are no parameter list.
NOT_A_NAME = {
    "decltype",
    "alignas",
    "alignof",
    "sizeof",
    "noexcept",
    "__attribute__",
    "__declspec",
    "catch",  # the handler after a function-try-block's body
}
CLASS_KEYS = {"class", "struct", "union"}


# kind is "word", "number", "literal" or "punct"; line is where it starts.
Token = collections.namedtuple("Token", "kind text line")


def tokenize(text):
    """The tokens of a C++ file, without comments, and the tokens of its
    preprocessor lines apart (an #include line gives none). A literal is
    one token of kind "literal" whatever it holds."""
    code = []
    directives = []
    i = 0
    n = len(text)
    line = 1
    line_start = True  # only blanks since the last new line
    in_directive = False
    skip_directive = False

    def emit(kind, value, at):
        if skip_directive:
            return
        (directives if in_directive else code).append(Token(kind, value, at))

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            line_start = True
            in_directive = skip_directive = False
            continue
        if c == "\\" and text.startswith("\n", i + 1):
            # A spliced line: the directive goes on.
            line += 1
            i += 2
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if text.startswith("//", i):
            # To the end of the line, and on past a backslash at its end.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and text.startswith("\n", i + 1):
                    line += 1
                    i += 1
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        if c == "#" and line_start:
            in_directive = True
            name = DIRECTIVE.match(text, i + 1)
            skip_directive = bool(name) and name.group(1) in ("include", "include_next", "import")
            line_start = False
            i += 1
            continue
        line_start = False
        at = line
        word = WORD.match(text, i)
        if word:
            value = word.group(0)
            end = word.end()
            if value in RAW_PREFIXES and text.startswith('"', end):
                i = raw_string_end(text, end)
                line += text.count("\n", end, i)
                emit("literal", 'R""', at)
                continue
            if value in LITERAL_PREFIXES and end < n and text[end] in "\"'":
                i = quoted_end(text, end)
                emit("literal", text[end], at)
                continue
            emit("word", value, at)
            i = end
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            start = i
            i = number_end(text, i)
            emit("number", text[start:i], at)
            continue
        if c in "\"'":
            i = quoted_end(text, i)
            emit("literal", c, at)
            continue
        if text.startswith("::", i) or text.startswith("->", i):
            emit("punct", text[i : i + 2], at)
            i += 2
            continue
        emit("punct", c, at)
        i += 1
    return code, directives


def quoted_end(text, i):
    """Where the string or character literal that opens at i ends (a new
    line ends an unfinished one)."""
    quote = text[i]
    i += 1
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == quote:
            return i + 1
        if c == "\n":
            return i
        i += 1
    return i


def raw_string_end(text, i):
    """Where the raw string whose quote is at i ends: after )delimiter"."""
    opening = text.find("(", i + 1)
    if opening < 0 or opening - i - 1 > 16:
        return quoted_end(text, i)
    closing = ")" + text[i + 1 : opening] + '"'
    end = text.find(closing, opening + 1)
    return len(text) if end < 0 else end + len(closing)


def number_end(text, i):
    """Where a number ends, with its digit separators (1'000), exponents
    (1e-3, 0x1p+4) and suffixes."""
    n = len(text)
    while i < n:
        c = text[i]
        if c.isalnum() or c in "_.":
            i += 1
        elif c == "'" and i + 1 < n and text[i + 1].isalnum():
            i += 2
        elif c in "+-" and text[i - 1] in "eEpP":
            i += 1
        else:
            break
    return i


def keyword_counts(tokens):
    """try, catch, throw and rethrow (`throw;`) among the tokens."""
    counts = dict.fromkeys(COUNTED, 0)
    for index, token in enumerate(tokens):
        if token.kind == "word" and token.text in KEYWORDS:
            counts[token.text] += 1
            if (
                token.text == "throw"
                and index + 1 < len(tokens)
                and tokens[index + 1].text == ";"
            ):
                counts["rethrow"] += 1
    return counts


def matching(tokens, i, opening, closing):
    """The index of the token that closes the one at i, or len(tokens)."""
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j].text == opening:
            depth += 1
        elif tokens[j].text == closing:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens)


def angle_end(decl, i):
    """The index of the > that closes the < at i, over the parentheses in
    between (`template <int N = (1 > 0)>`)."""
    depth = 0
    parens = 0
    for j in range(i, len(decl)):
        text = decl[j].text
        if text in ("(", "["):
            parens += 1
        elif text in (")", "]"):
            parens -= 1
        elif parens == 0 and text == "<":
            depth += 1
        elif parens == 0 and text == ">":
            depth -= 1
            if depth == 0:
                return j
    return len(decl)


def is_class_head(decl):
    """Whether the declaration opens a class, struct or union: one of those
    words outside brackets, before any parameter list."""
    depth = 0
    for token in decl:
        if token.text in ("(", "["):
            if depth == 0 and token.text == "(":
                return False
            depth += 1
        elif token.text in (")", "]"):
            depth -= 1
        elif depth == 0 and token.text in CLASS_KEYS:
            return True
    return False


def class_name(decl):
    """The name a class head gives (None for a class without one)."""
    name = None
    i = 0
    while i < len(decl):
        text = decl[i].text
        if text == ":":
            break
        if text == "<":
            i = angle_end(decl, i) + 1
            continue
        if text == "[":
            i = matching(decl, i, "[", "]") + 1
            continue
        if text == "(":
            i = matching(decl, i, "(", ")") + 1
            continue
        if decl[i].kind == "word" and text not in CLASS_KEYS | {"final"} and not MACRO.match(text):
            name = text
        i += 1
    return name


def function_head(decl):
    """For a declaration that a { follows: (the name it gives, whether it
    has a constructor's initialiser list) when it is a function's head,
    else None."""
    depth = 0
    angles = 0
    name = parameters = None
    i = 0
    while i < len(decl) and parameters is None:
        text = decl[i].text
        if text == "operator" and depth == 0:
            # operator(), operator==, operator bool, operator new[]...
            j = i + 1
            if j + 1 < len(decl) and decl[j].text == "(" and decl[j + 1].text == ")":
                j += 2
            while j < len(decl) and decl[j].text != "(":
                j += 1
            name, parameters = i, j
        elif text in ("(", "["):
            before = decl[i - 1] if i else None
            if (
                text == "("
                and depth == angles == 0
                and before is not None
                and before.kind == "word"
                and before.text not in NOT_A_NAME
            ):
                name, parameters = i - 1, i
            depth += 1
        elif text in (")", "]"):
            depth -= 1
        elif depth == 0 and text == "<" and i and decl[i - 1].kind == "word":
            angles += 1
        elif depth == 0 and text == ">" and angles:
            angles -= 1
        i += 1
    if parameters is None or parameters >= len(decl):
        return None
    # What follows the parameters: qualifiers, then a trailing return type,
    # a requires clause or an initialiser list, or nothing.
    j = matching(decl, parameters, "(", ")") + 1
    if j > len(decl):
        return None
    while j < len(decl):
        text = decl[j].text
        if text in ("->", "requires"):
            break
        if text == ":":
            return qualified(decl, name, parameters), True
        if text in ("(", "["):
            j = matching(decl, j, text, ")" if text == "(" else "]") + 1
        elif text == "&" or text in AFTER_PARAMETERS or MACRO.match(text):
            j += 1
        else:
            return None
    return qualified(decl, name, parameters), False


def qualified(decl, first, end):
    """The name from first to end with the qualifiers written before it:
    `Class::name`, `Class::~Class`, `Box<T>::size`, `Class::operator==`."""
    while first > 0:
        before = decl[first - 1].text
        if before == "~":
            first -= 1
            continue
        if before != "::":
            break
        k = first - 2
        if k >= 0 and decl[k].text == ">":
            depth = 0
            while k >= 0:
                depth += {">": 1, "<": -1}.get(decl[k].text, 0)
                if depth == 0:
                    break
                k -= 1
            k -= 1
        if k < 0 or decl[k].kind != "word":
            first -= 1  # ::name, the global one
            break
        first = k
    text = ""
    for token in decl[first:end]:
        if text and token.kind == "word" and (text[-1].isalnum() or text[-1] == "_"):
            text += " "
        text += token.text
    return text


def functions(tokens):
    """(first line, last line, name) of each function of a file's tokens,
    and whether its braces match."""
    found = []
    classes = [None]  # the name of each scope open when it is a class
    decl = []
    parens = 0
    balanced = True
    i = 0
    while i < len(tokens):
        token = tokens[i]
        text = token.text
        if text == ";" and not parens:
            decl = []
        elif text in ("(", "["):
            parens += 1
            decl.append(token)
        elif text in (")", "]"):
            parens = max(parens - 1, 0)
            decl.append(token)
        elif text == "}":
            if len(classes) == 1:
                balanced = False
            else:
                classes.pop()
            decl = []
            parens = 0
        elif text == ":" and decl and all(t.text in ACCESS for t in decl):
            decl = []
        elif text == "{":
            closing = matching(tokens, i, "{", "}")
            balanced = balanced and closing < len(tokens)
            head = function_head(decl) if decl and not parens else None
            # In a constructor's initialiser list, a { after a member's
            # name is its initialiser (`count_{0}`), not the body.
            if head and head[1] and (decl[-1].kind == "word" or decl[-1].text == ">"):
                head = None
            elif head:
                name = head[0]
                owner = "::".join(c for c in classes if c)
                if owner and "::" not in name:
                    name = owner + "::" + name
                found.append((decl[0].line, tokens[min(closing, len(tokens) - 1)].line, name))
                decl = []
                i = closing + 1
                continue
            opens_scope = decl and not parens
            if opens_scope and (decl[0].text == "extern" or "namespace" in (t.text for t in decl)):
                classes.append(None)
                decl = []
            elif opens_scope and is_class_head(decl):
                classes.append(class_name(decl))
                decl = []
            else:
                # A variable's initialiser, a member's, a lambda given to a
                # variable, the values of an enum: all of it one part of
                # the declaration.
                decl.append(Token("punct", "{}", token.line))
                i = closing + 1
                continue
        elif not decl and token.kind == "word" and MACRO.match(text):
            # Q_OBJECT, Q_PROPERTY(...), WINAPI: a macro before a
            # declaration, or one without a semicolon.
            if i + 1 < len(tokens) and tokens[i + 1].text == "(":
                i = matching(tokens, i + 1, "(", ")")
        else:
            decl.append(token)
        i += 1
    if len(classes) != 1:
        balanced = False
    return found, balanced


def count_lines(text):
    return text.count("\n") + (1 if text and not text.endswith("\n") else 0)


def folder_of(relative):
    """The row of the try/catch/throw figures a file of src counts in."""
    parts = relative.split("/")
    if parts[1] != "core":
        return "src/" + parts[1]
    if len(parts) == 3:
        return "src/core (top files)"
    return "src/core/" + parts[2]


def ordered_rows(rows):
    def key(row):
        if row.startswith("src/core/"):
            floor = row[len("src/core/") :]
            return (0, FLOORS.index(floor) if floor in FLOORS else len(FLOORS), floor)
        if row == "src/core (top files)":
            return (1, 0, row)
        return (2, 0, row)

    return sorted(rows, key=key)


def main():
    here = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser = argparse.ArgumentParser(
        description="Figures of how the code is put together: try, catch and "
        "throw per folder, the largest files and the largest functions."
    )
    parser.add_argument("tree", nargs="?", default=here, help="the repository (this one when none)")
    parser.add_argument("--core-only", action="store_true", help="src/core alone")
    arguments = parser.parse_args()
    tree = os.path.abspath(arguments.tree)
    top = os.path.join(tree, "src", "core") if arguments.core_only else os.path.join(tree, "src")
    if not os.path.isdir(top):
        print(f"{top}: no such folder", file=sys.stderr)
        return 2

    rows = {}
    if not arguments.core_only:
        for side in ("src/app", "src/cli"):
            rows[side] = dict.fromkeys(COUNTED, 0)
    sizes = []
    bodies = []
    unmatched = []
    for folder, subfolders, names in os.walk(top):
        subfolders.sort()
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, tree).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            sizes.append((count_lines(text), relative))
            code, directives = tokenize(text)
            counts = keyword_counts(code)
            for key, value in keyword_counts(directives).items():
                counts[key] += value
            row = rows.setdefault(folder_of(relative), dict.fromkeys(COUNTED, 0))
            for key, value in counts.items():
                row[key] += value
            found, balanced = functions(code)
            if not balanced:
                unmatched.append(relative)
            for first, last, function in found:
                bodies.append((last - first + 1, relative, first, function))

    scope = "src/core" if arguments.core_only else "src"
    print(
        f"try, catch and throw in the code of {scope} (the rethrows, throw;, "
        f"are throws too, and counted apart):"
    )
    print(f"  {'':<28}{'try':>6}{'catch':>7}{'throw':>7}{'throw;':>8}")
    core_rows = [row for row in ordered_rows(rows) if row.startswith("src/core")]
    for row in core_rows:
        print_row(row, rows[row])
    total = {key: sum(rows[row][key] for row in core_rows) for key in COUNTED}
    print_row("src/core, all of it", total)
    for row in ordered_rows(rows):
        if not row.startswith("src/core"):
            print_row(row, rows[row])
    print()

    sizes.sort(key=lambda size: (-size[0], size[1]))
    print(f"The {LARGEST_FILES} largest source files of {scope} (lines):")
    for lines, relative in sizes[:LARGEST_FILES]:
        print(f"  {lines:>6}  {relative}")
    print()

    bodies.sort(key=lambda body: (-body[0], body[1], body[2]))
    print(
        f"The {LARGEST_FUNCTIONS} largest functions of {scope} (lines, from the "
        f"declaration to the closing brace):"
    )
    for lines, relative, first, function in bodies[:LARGEST_FUNCTIONS]:
        print(f"  {lines:>6}  {relative}:{first}  {function}")
    if unmatched:
        print()
        print("Braces that do not match (their functions may be wrong): " + ", ".join(unmatched))
    return 0


def print_row(row, counts):
    print(
        f"  {row:<28}{counts['try']:>6}{counts['catch']:>7}"
        f"{counts['throw']:>7}{counts['rethrow']:>8}"
    )


if __name__ == "__main__":
    sys.exit(main())
