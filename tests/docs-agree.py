#!/usr/bin/env python3
"""The README and the contributors' page against the tree they describe.

A newcomer copies their commands and looks for their paths, so in README.md and CONTRIBUTING.md:

- every command shown indented (a code block) runs a script of the tree, or a program on the PATH,
  and the paths it names exist;
- every path in backticks, and every link, that names a part of the work tree exists, a path ending
  in "/" as a folder. In a nested list a path may also lie in the folder that a line above it names.
  What builds make (under build/), the home folder (~, $HOME), placeholders (<prefix>) and paths
  outside the tree (absolute, ../) are left aside;
- the options table (the table whose first column is headed "option") lists every VELTRANE_*
  option that the CMake files define with option() or set(... CACHE ...), and no other.

Then the same check runs on copies of the tree with a breach planted in one of the documents or in
the top CMakeLists.txt, and each copy must fail for what was planted, or the check proves nothing.

Usage: docs-agree.py <top of the work tree>. Prints each breach with its place; the status is 1
when there is one.
"""

import os
import pathlib
import re
import shlex
import shutil
import sys
import tempfile

DOCUMENTS = ("README.md", "CONTRIBUTING.md")

ITEM = re.compile(r"^( *)(?:[-*+]|\d+\.) +(.*)$")
FENCE = re.compile(r"^ {0,3}(```|~~~)")
SPAN = re.compile(r"(`+)(.+?)\1", re.S)
LINK = re.compile(r"\]\(([^)\s]+)\)")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")
PATH = re.compile(r"^[\w.][\w.+@-]*(?:/[\w.+@-]*)+$")
INTERPRETERS = {"sh", "bash", "python3"}
SEPARATORS = {"&&", "||", ";", "|"}

OPTION = re.compile(r"\boption\s*\(\s*(VELTRANE_\w+)")
CACHED = re.compile(r"\bset\s*\(\s*(VELTRANE_\w+)\b([^)]*)")
OPTION_NAME = re.compile(r"`(VELTRANE_\w+)`")


class Document:
    """A Markdown document cut into what the check reads: its commands, its prose and its tables."""

    def __init__(self, name, text):
        self.name = name
        self.commands = []  # (line, command text), lines ending in "\" joined
        # (line, text, folders of the list lines it is nested in, where the line's own folder
        # starts in the text when it is a nested list line that names one first)
        self.chunks = []
        self.tables = []  # (line, rows), each row a list of cells
        self._cut(text.split("\n"))

    def _cut(self, lines):
        stack = []  # (indent, folder) of the open list lines
        chunk = None
        code = fence = False
        blank_before = True
        command = None
        table = None

        def close():
            nonlocal chunk, table
            if chunk:
                self.chunks.append((chunk[0], "\n".join(chunk[1]), chunk[2], chunk[3]))
            if table:
                self.tables.append(table)
            chunk = table = None

        def add_command(number, line):
            nonlocal command
            text = line.strip()
            if command:
                command = (command[0], command[1] + " " + text)
            else:
                command = (number, text)
            if command[1].endswith("\\"):
                command = (command[0], command[1][:-1].rstrip())
            else:
                self.commands.append(command)
                command = None

        for number, line in enumerate(lines, 1):
            if fence:
                if FENCE.match(line):
                    fence = False
                elif line.strip():
                    add_command(number, line)
                continue
            if FENCE.match(line):
                close()
                fence = True
                continue
            if not line.strip():
                close()
                blank_before = True
                continue
            indent = len(line) - len(line.lstrip(" "))
            item = ITEM.match(line)
            if (code or (blank_before and not stack)) and indent >= 4 and not (stack and item):
                close()
                code = True
                add_command(number, line)
                blank_before = False
                continue
            code = False
            blank_before = False
            if item and (stack or indent < 4):
                close()
                indent = len(item.group(1))
                while stack and stack[-1][0] >= indent:
                    stack.pop()
                folders = [folder for _, folder in stack if folder]
                first = SPAN.search(item.group(2))
                own = None
                if first and first.group(2).endswith("/") and PATH.match(first.group(2)):
                    own = folders[-1] + first.group(2) if folders else first.group(2)
                chunk = [number, [item.group(2)], folders, first.start() if own and folders else None]
                stack.append((indent, own))
                continue
            if stack and indent > stack[-1][0]:
                if chunk is None:
                    chunk = [number, [], [folder for _, folder in stack[:-1] if folder], None]
                chunk[1].append(line.strip())
                continue
            stack.clear()
            if line.lstrip().startswith("|"):
                if chunk:
                    close()
                if table is None:
                    table = (number, [])
                cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
                table[1].append(cells)
                self.chunks.append((number, line, [], None))
                continue
            if table:
                close()
            if line.startswith("#"):
                close()
                self.chunks.append((number, line, [], None))
                continue
            if chunk is None:
                chunk = [number, [], [], None]
            chunk[1].append(line)
        close()
        if command:
            self.commands.append(command)


def aside(path):
    """What the check leaves alone: build outputs, the home folder, placeholders, outside paths."""
    return (path == "build" or path.startswith(("build/", "/", "~", "$", "../"))
            or "://" in path or any(mark in path for mark in "<>*{}[]"))


def path_breach(top, path, folders, nested=False):
    """None when the path exists in the tree, else why not. It is taken from the top or from one of
    the folders; a nested line's own folder only from the folder of the line above it."""
    if path.startswith("./"):
        path = path[2:]
    if aside(path):
        return None
    bases = folders[-1:] if nested else [""] + list(reversed(folders))
    for base in bases:
        candidate = top / base / path
        if (candidate.is_dir() if path.endswith("/") else candidate.exists()):
            return None
    if nested:
        return f"`{path}` is not in {folders[-1]}"
    where = f" (nor in {folders[-1]})" if folders else ""
    return f"`{path}` is not in the tree{where}"


def words_of(text):
    """The words of a backticked text that look like paths."""
    for word in text.split():
        word = word.strip("\"'(),;:")
        if PATH.match(word) and not word.startswith("-"):
            yield word


def command_breaches(top, command):
    """What is wrong with one command: its program, or a path among its arguments."""
    try:
        words = shlex.split(command)
    except ValueError as error:
        return [f"the command does not parse: {error}"]
    found = []
    part = []
    for word in words + [";"]:
        if word not in SEPARATORS:
            part.append(word)
            continue
        while part and ASSIGNMENT.match(part[0]):
            part.pop(0)
        if not part:
            continue
        program, arguments = part[0], part[1:]
        if program in INTERPRETERS:
            scripts = [word for word in arguments if not word.startswith("-")]
            if not scripts:
                found.append(f"`{program}` runs no script")
            else:
                script = scripts[0]
                if not aside(script) and not (top / script).is_file():
                    found.append(f"the script {script} is not in the tree")
                arguments = [word for word in arguments if word != script]
        elif "/" in program:
            if not aside(program) and not (top / program).is_file():
                found.append(f"the script {program} is not in the tree")
        elif shutil.which(program) is None:
            found.append(f"the program {program} is neither a script of the tree nor on the PATH")
        for word in arguments:
            value = word.split("=", 1)[1] if word.startswith("-") and "=" in word else word
            if PATH.match(value) and not value.startswith("-"):
                breach = path_breach(top, value, [])
                if breach:
                    found.append(breach)
        part = []
    return found


def defined_options(top):
    """The VELTRANE_* options of the CMake files, each with the first place that defines it."""
    options = {}
    for folder, subfolders, files in os.walk(top, followlinks=True):
        here = pathlib.Path(folder)
        if "CMakeCache.txt" in files and here != top:
            subfolders.clear()
            continue
        subfolders[:] = sorted(name for name in subfolders
                               if name != ".git" and not (here == top and name.startswith("build")))
        for name in sorted(files):
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            path = here / name
            for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
                if line.lstrip().startswith("#"):
                    continue
                names = [match.group(1) for match in OPTION.finditer(line)]
                for match in CACHED.finditer(line):
                    if re.search(r"\bCACHE\b", match.group(2)) and not re.search(r"\bFORCE\b", match.group(2)):
                        names.append(match.group(1))
                for option in names:
                    options.setdefault(option, f"{path.relative_to(top).as_posix()}:{number}")
    return options


def breaches(top):
    top = pathlib.Path(top)
    found = []
    documents = []
    for name in DOCUMENTS:
        path = top / name
        if not path.is_file():
            found.append(f"{name}: missing")
            continue
        documents.append(Document(name, path.read_text(encoding="utf-8")))

    for document in documents:
        for line, command in document.commands:
            for breach in command_breaches(top, command):
                found.append(f"{document.name}:{line}: {breach}: {command}")
        for line, text, folders, own in document.chunks:
            for span in SPAN.finditer(text):
                at = line + text.count("\n", 0, span.start())
                for word in words_of(span.group(2)):
                    breach = path_breach(top, word, folders, nested=span.start() == own)
                    if breach:
                        found.append(f"{document.name}:{at}: {breach}")
            for link in LINK.finditer(text):
                target = link.group(1).split("#", 1)[0]
                if not target or "://" in target or target.startswith("mailto:"):
                    continue
                at = line + text.count("\n", 0, link.start())
                breach = path_breach(top, target, [])
                if breach:
                    found.append(f"{document.name}:{at}: the link's {breach}")

    listed = {}
    for document in documents:
        for line, rows in document.tables:
            if not rows or rows[0][0].lower() != "option":
                continue
            for offset, row in enumerate(rows[2:], 2):
                for option in OPTION_NAME.findall(row[0]):
                    listed.setdefault(option, f"{document.name}:{line + offset}")
    if not listed:
        found.append("no options table (a table whose first column is headed \"option\") in " + " or ".join(DOCUMENTS))
    else:
        defined = defined_options(top)
        for option, place in sorted(defined.items()):
            if option not in listed:
                found.append(f"{place}: the option {option} is not in the options table")
        for option, place in sorted(listed.items()):
            if option not in defined:
                found.append(f"{place}: the options table names {option}, which no CMake file defines")
    return found


# ---- the check on planted copies ------------------------------------------------------------------

def append(text, addition):
    return text.rstrip("\n") + "\n\n" + addition + "\n"


def under_line(starting, addition):
    """A plant that puts a line right after the first line that starts with `starting`."""
    def plant(text):
        lines = text.split("\n")
        for i, line in enumerate(lines):
            if line.startswith(starting):
                lines.insert(i + 1, addition)
                return "\n".join(lines)
        return None
    return plant


def below_options_header(addition):
    return under_line("|---", addition)


# (what is planted, the file, how, the word its breach must name; None: the copy must pass)
PLANTS = [
    ("a command that runs a missing script", "README.md",
     lambda text: append(text, "Then run it:\n\n    sh tools/planted-script --now"), "tools/planted-script"),
    ("a command whose program is nowhere", "CONTRIBUTING.md",
     lambda text: append(text, "Then run it:\n\n    planted-program --help"), "planted-program"),
    ("a missing path in a command", "CONTRIBUTING.md",
     lambda text: append(text, "Then run it:\n\n    cmake -S tests/planted -B build/planted"), "tests/planted"),
    ("a path in backticks that is not there", "CONTRIBUTING.md",
     lambda text: append(text, "It lives in `VeltraneKit/planted/Missing.hpp`."), "VeltraneKit/planted/Missing.hpp"),
    ("a folder that the line above it does not hold", "README.md",
     under_line("- `VeltraneKit/`", "  - `planted/`: nothing"), "planted/"),
    ("a nested folder that lies at the top, not in the line above it", "README.md",
     under_line("- `VeltraneKit/`", "  - `tools/`: nothing"), "tools/"),
    ("a link to a missing page", "README.md",
     lambda text: append(text, "See the [planted page](PLANTED.md)."), "PLANTED.md"),
    ("an option that the table lacks", "CMakeLists.txt",
     lambda text: append(text, 'option(VELTRANE_PLANTED "Planted" OFF)'), "VELTRANE_PLANTED"),
    ("a table row for an option that no CMake file defines", "CONTRIBUTING.md",
     below_options_header("| `VELTRANE_PLANTED_ROW` | OFF | nothing |"), "VELTRANE_PLANTED_ROW"),
    ("only what builds make and the home folder", "README.md",
     lambda text: append(text, "It writes `build/planted/out.txt` and `~/planted/cache`:\n\n"
                               "    build/planted/veltrane -- ~/planted"), None),
]


def planted_copy(top, folder, name, plant):
    """A copy of the tree in `folder`: the documents and the top CMakeLists.txt copied, `name`
    planted, everything else linked. Returns False when the plant found no place."""
    for entry in sorted(top.iterdir()):
        if entry.name == ".git" or entry.name.startswith("build"):
            continue
        target = folder / entry.name
        if entry.name in DOCUMENTS + ("CMakeLists.txt",):
            shutil.copyfile(entry, target)
        else:
            target.symlink_to(entry.resolve(), target_is_directory=entry.is_dir())
    if name is None:
        return True
    text = plant((folder / name).read_text(encoding="utf-8"))
    if text is None:
        return False
    (folder / name).write_text(text, encoding="utf-8")
    return True


def unproven(top):
    """The plants that the check does not catch, or catches for something else."""
    top = pathlib.Path(top).resolve()
    found = []
    for what, name, plant, word in [("nothing", None, None, None)] + PLANTS:
        with tempfile.TemporaryDirectory(prefix="docs-agree-") as folder:
            if not planted_copy(top, pathlib.Path(folder), name, plant):
                found.append(f"{what}: the plant found no place in {name}")
                continue
            caught = breaches(folder)
        if word is None:
            if caught:
                found.append(f"a copy with {what} planted fails: " + "; ".join(caught))
        elif not caught:
            found.append(f"a copy with {what} in {name} passes")
        elif any(word not in breach for breach in caught):
            found.append(f"a copy with {what} in {name} fails for something else: " + "; ".join(caught))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2])
        return 2
    top = pathlib.Path(sys.argv[1])
    found = breaches(top)
    for breach in found:
        print(breach)
    if found:
        print(f"{len(found)} place(s) where the documents and the tree disagree; see {pathlib.Path(__file__).name}")
        return 1
    found = unproven(top)
    for breach in found:
        print(breach)
    if found:
        print("the check misses what was planted in a copy")
        return 1
    print(f"{', '.join(DOCUMENTS)} agree with the tree, and every planted copy fails for its plant")
    return 0


if __name__ == "__main__":
    sys.exit(main())
