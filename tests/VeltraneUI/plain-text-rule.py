#!/usr/bin/env python3
"""The views' rule for text that Qt reads as markup when it looks like markup.

Qt lays out the tags of such text and loads every image it names from disk, and text from outside
(an SSID, a Mist name, a folder's name, the sensor's or tshark's words) can say anything. So in
VeltraneUI/ and app/:

- a tooltip or What's This text is always set as plainToolTip(...), a tooltip shown by hand goes
  through showPlainToolTip, a message box's informative text through setPlainInformativeText (all in
  VeltraneUI/Components/InkText);
- no message box is made by QMessageBox's static functions, whose text Qt reads as markup;
- a label is an InkLabel (plain text unless its maker opts in), or a QLabel whose maker sets its text
  format itself, in the same file.

Usage: plain-text-rule.py <top of the work tree>. Prints each breach with its place; the status is
1 when there is one.
"""

import pathlib
import re
import sys

HELPER = pathlib.PurePosixPath("VeltraneUI/Components/InkText.cpp")

CALLS = [
    (re.compile(r"\bsetToolTip\s*\((?!\s*plainToolTip\s*\()"), "a tooltip not made by plainToolTip"),
    (re.compile(r"\bsetWhatsThis\s*\((?!\s*plainToolTip\s*\()"), "a What's This text not made by plainToolTip"),
    (re.compile(r"\bQToolTip\s*::\s*showText\s*\("), "QToolTip::showText instead of showPlainToolTip"),
    (re.compile(r"\bset(Informative|Detailed)Text\s*\("), "a message box's text not set by setPlainInformativeText"),
    (re.compile(r"\bQMessageBox\s*::\s*(warning|information|critical|question|about)\s*\("),
     "a static QMessageBox, whose text is read as markup"),
    (re.compile(r"\bQt\s*::\s*(ToolTip|WhatsThis)Role\b"), "an item's tooltip, which is read as markup"),
]

# `name = new QLabel(` (also `auto* name = ...`): the same file sets that name's text format.
NAMED_LABEL = re.compile(r"(\w+)\s*=\s*new\s+QLabel\s*\(")
ANY_LABEL = re.compile(r"\bnew\s+QLabel\s*\(")
# A class built on QLabel sets its own format in its file.
LABEL_CLASS = re.compile(r":\s*public\s+QLabel\b")


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def breaches(top):
    found = []
    for folder in ("VeltraneUI", "app"):
        for path in sorted((top / folder).rglob("*")):
            if path.suffix not in (".cpp", ".hpp") or not path.is_file():
                continue
            relative = pathlib.PurePosixPath(path.relative_to(top).as_posix())
            if relative == HELPER:
                continue
            text = path.read_text(encoding="utf-8")
            for pattern, what in CALLS:
                for match in pattern.finditer(text):
                    found.append(f"{relative}:{line_of(text, match.start())}: {what}")
            named = set()
            for match in NAMED_LABEL.finditer(text):
                named.add(match.end())
                name = match.group(1)
                if not re.search(r"\b" + re.escape(name) + r"\s*->\s*setTextFormat\s*\(", text):
                    found.append(f"{relative}:{line_of(text, match.start())}: the QLabel {name} leaves its text format to Qt")
            for match in ANY_LABEL.finditer(text):
                if match.end() not in named:
                    found.append(f"{relative}:{line_of(text, match.start())}: a QLabel without a name, its text format left to Qt")
            for match in LABEL_CLASS.finditer(text):
                # Declared in a header, made in the source beside it.
                sources = [path.with_suffix(suffix) for suffix in (".cpp", ".hpp")]
                if not any(source.is_file() and "setTextFormat(" in source.read_text(encoding="utf-8") for source in sources):
                    found.append(f"{relative}:{line_of(text, match.start())}: a QLabel class that leaves its text format to Qt")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2])
        return 2
    found = breaches(pathlib.Path(sys.argv[1]))
    for breach in found:
        print(breach)
    if found:
        print(f"{len(found)} place(s) where Qt may read outside text as markup; see {pathlib.Path(__file__).name}")
        return 1
    print("every tooltip, message and label sets its text as plain text")
    return 0


if __name__ == "__main__":
    sys.exit(main())
