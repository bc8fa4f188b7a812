#!/usr/bin/env python3
"""Rewrites hand-built "'<reason>' has occured while <activity>" texts into
calls of shell::errorWhile(reason, activity) (core/shell/error_text.h).

Usage: python3 scripts/use_error_text_builder.py FILE...
Idempotent: run it again over files merged from other branches. It rewrites
only the three shapes below and prints every other occurrence, which stays
as it is for a person to look at:
  "'" + R + "' has occured while ..."
  std::string("'") + R + "' has occured while ..."
  quoted(R) + " has occured while ..."      (quoted(s) is "'" + s + "'")
"""
import re
import sys

EXPR = r"[A-Za-z_][\w:]*(?:\.[A-Za-z_]\w*)*(?:\((?:[^()]|\([^()]*\))*\))?(?:\.[A-Za-z_]\w*\(\))?"
SHAPES = [
    re.compile(r'"\'"\s*\+\s*(?P<r>' + EXPR + r')\s*\+\s*"\' has occured while '),
    re.compile(r'std::string\("\'"\)\s*\+\s*(?P<r>' + EXPR + r')\s*\+\s*"\' has occured while '),
    re.compile(r'\bquoted\((?P<r>' + EXPR + r')\)\s*\+\s*" has occured while '),
]
INCLUDE = '#include "core/shell/error_text.h"'


def activity_end(text, i):
    """Index just past the activity expression that starts at text[i] (a
    string literal): the first ")", "," or ";" outside literals and parens."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            if depth == 0:
                return i
            depth -= 1
        elif c in ",;" and depth == 0:
            return i
        i += 1
    raise ValueError("unterminated expression")


def rewrite(text):
    changed = False
    while True:
        best = None
        for shape in SHAPES:
            m = shape.search(text)
            if m and (best is None or m.start() < best.start()):
                best = m
        if best is None:
            return text, changed
        # The rest of the literal after "while " opens the activity.
        j = best.end()
        while text[j] != '"':
            j += 2 if text[j] == "\\" else 1
        end = activity_end(text, j + 1)
        body = text[best.end():end]
        activity = '"' + body.rstrip()
        activity = re.sub(r'^""\s*\+\s*', "", activity)
        ws = body[len(body.rstrip()):]
        text = text[:best.start()] + "shell::errorWhile(" + best.group("r") + ", " + activity + ")" + ws + text[end:]
        changed = True


def add_include(text):
    if INCLUDE in text:
        return text
    lines = text.split("\n")
    last = max(i for i, l in enumerate(lines) if l.startswith('#include "core/'))
    lines.insert(last + 1, INCLUDE)
    return "\n".join(lines)


for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    new, changed = rewrite(text)
    if changed:
        new = add_include(new)
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
    for n, line in enumerate(new.split("\n"), 1):
        if "has occured while" in line and not line.lstrip().startswith("//"):
            print(f"{path}:{n}: left as it is: {line.strip()}")
