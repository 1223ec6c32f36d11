#!/usr/bin/env python3
"""The views' rule for the nested event loops of dialogs and menus.

A dialog's or a menu's exec() runs an event loop of its own, inside which the window it belongs to
can go (a live run finishes and the leave flow closes the window, the application quits). A dialog
on the stack is then deleted twice, and code after exec() that touches its owner reads freed
memory. So in VeltraneUI/ and app/:

- no dialog or menu (QDialog, QMessageBox, QMenu, QFileDialog and the other Qt dialogs, and the
  classes of the tree built on them) lives on the stack and is exec()'d there;
- no dialog is made and run by Qt's static functions (QFileDialog::getOpenFileName and the like),
  which put one on the stack;
- every exec() of a dialog or a menu goes through VeltraneUI/WindowLoops, which holds the window
  for the loop's length and tells the caller when the dialog went; an event loop of its own
  (QEventLoop) and the application's exec() are no dialogs;
- no dialog or menu that a loop runs is owned by a std::unique_ptr: its window deletes it as its
  child when it goes under the loop, and the pointer then deletes it again;
- no progress dialog on the stack is driven by setValue(), which runs the events of a modal one;
- nothing spins the events by hand (processEvents()), a loop no window knows of;
- after a WindowLoops::exec() the caller touches no member of its own (this->, a name_) until it
  has checked, through a QPointer or the answer, that what it belongs to still exists.

Usage: exec-rule.py <top of the work tree>. Prints each breach with its place; the status is 1
when there is one. exec-rule.py --planted checks the rule itself: it must find every breach of a
planted file, and none in the forms the tree uses.
"""

import pathlib
import re
import sys
import tempfile

KIT = {pathlib.PurePosixPath("VeltraneUI/WindowLoops.cpp"), pathlib.PurePosixPath("VeltraneUI/WindowLoops.hpp")}

QT_DIALOGS = ["QDialog", "QMessageBox", "QMenu", "QFileDialog", "QInputDialog", "QColorDialog", "QFontDialog",
              "QProgressDialog", "QErrorMessage", "QWizard", "QPrintDialog", "QPageSetupDialog"]

STATIC_DIALOGS = re.compile(
    r"\b(QFileDialog\s*::\s*get\w+|QInputDialog\s*::\s*get\w+|QColorDialog\s*::\s*getColor|"
    r"QFontDialog\s*::\s*getFont|QMessageBox\s*::\s*(warning|information|critical|question|about|aboutQt))\s*\(")
# Any exec( call: through a name (`x.exec(`, `x->exec(`, `X::exec(`) or bare inside a member.
EXEC = re.compile(r"(?:(\w+)\s*(\.|->|::)\s*)?\bexec\s*\(")
APPLICATIONS = {"QApplication", "QCoreApplication", "QGuiApplication"}
CLASS_ON = re.compile(r"\bclass\s+(\w+)[^;{]*?:\s*(?:public|protected|private)\s+(\w+)")


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def sources(top):
    for folder in ("VeltraneUI", "app"):
        for path in sorted((top / folder).rglob("*")):
            if path.suffix in (".cpp", ".hpp") and path.is_file():
                yield path, pathlib.PurePosixPath(path.relative_to(top).as_posix())


def strip_comments(text):
    # Comments say "exec()" too; their line breaks stay so that places keep their lines.
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)


def dialog_types(texts):
    """Qt's dialogs and menus, and every class of the tree built on one of them."""
    types = set(QT_DIALOGS)
    bases = []
    for text in texts:
        bases.extend(CLASS_ON.findall(text))
    grown = True
    while grown:
        grown = False
        for derived, base in bases:
            if base in types and derived not in types:
                types.add(derived)
                grown = True
    return types


def stack_names(text, types):
    """The names of dialogs and menus declared as objects, not pointers: `QFileDialog panel(...)`."""
    pattern = re.compile(r"(?<![\w:<*&])(?:" + "|".join(sorted(types)) + r")\s+(\w+)\s*[({;]")
    return {match.group(1): match.start() for match in pattern.finditer(text)}


def event_loops(text):
    return set(re.findall(r"\bQEventLoop\s+(\w+)\s*[({;]", text))


def unique_names(text, types):
    """The dialogs and menus owned by a std::unique_ptr: each name with where it is declared."""
    kinds = "|".join(sorted(types))
    declared = re.compile(r"\bunique_ptr\s*<\s*(?:" + kinds + r")\s*>\s+(\w+)\s*[({=;]")
    made = re.compile(r"\b(\w+)\s*=\s*(?:std\s*::\s*)?make_unique\s*<\s*(?:" + kinds + r")\s*>")
    return [(m.group(1), m.start()) for m in declared.finditer(text)] + [(m.group(1), m.start()) for m in made.finditer(text)]


def function_start(text, offset):
    """Where the definition that holds `offset` begins: the last line before it that starts at the
    margin with a name, as this tree writes its definitions."""
    starts = [m.start() for m in re.finditer(r"(?m)^[A-Za-z_]", text[:offset])]
    return starts[-1] if starts else 0


def call_arguments(text, open_at):
    """The text between the parenthesis at `open_at` and the one that closes it, and where it ends."""
    depth = 0
    for at in range(open_at, len(text)):
        if text[at] == "(":
            depth += 1
        elif text[at] == ")":
            depth -= 1
            if depth == 0:
                return text[open_at + 1:at], at
    return text[open_at + 1:], len(text)


MEMBER = re.compile(r"\bthis\s*->|(?<![\w.>:])[a-z]\w*_(?!\w)")
CHECK = re.compile(r"^\s*if\s*\(.*(!|\bself\b)")


def touched_after(text, end):
    """The first statement after the one that ends at `end` that touches a member before any
    check, within the same block; its offset, or None."""
    depth = 0
    start = text.find(";", end)
    if start < 0:
        return None
    at = start + 1
    statement_start = at
    while at < len(text):
        c = text[at]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth < 0:
                return None
        if c in ";{}":
            statement = text[statement_start:at]
            if CHECK.search(statement):
                return None
            member = MEMBER.search(statement)
            if member:
                return statement_start + member.start()
            statement_start = at + 1
        at += 1
    return None


def file_breaches(relative, text, types):
    found = []
    text = strip_comments(text)
    if relative not in KIT:
        for match in re.finditer(r"\bprocessEvents\s*\(", text):
            found.append(f"{relative}:{line_of(text, match.start())}: events spun by hand, a loop no window knows of")
        owned = unique_names(text, types)
        for match in re.finditer(r"\bWindowLoops\s*::\s*exec\s*\(", text):
            arguments, closed = call_arguments(text, match.end() - 1)
            first = arguments.split(",")[0].strip()
            name = re.sub(r"\.\s*get\s*\(\s*\)$", "", first).lstrip("*").strip()
            begun = function_start(text, match.start())
            if any(owner == name and begun <= at < match.start() for owner, at in owned):
                found.append(f"{relative}:{line_of(text, match.start())}: the dialog or menu {name} is owned by a "
                             "unique_ptr, which deletes it again once its window took it along")
            touch = touched_after(text, closed)
            if touch is not None:
                found.append(f"{relative}:{line_of(text, touch)}: a member touched after the loop, before any check "
                             "that its owner still exists")
    for match in STATIC_DIALOGS.finditer(text):
        found.append(f"{relative}:{line_of(text, match.start())}: a dialog Qt makes and runs on the stack ({match.group(1)})")
    if relative in KIT:
        return found
    stacked = stack_names(text, types)
    for name in stacked:
        for match in re.finditer(r"\b" + re.escape(name) + r"\s*\.\s*setValue\s*\(", text):
            found.append(f"{relative}:{line_of(text, match.start())}: the progress dialog {name} lives on the stack and "
                         "its setValue() runs the events there")
    loops = event_loops(text)
    for match in EXEC.finditer(text):
        name, through = match.group(1), match.group(2)
        if through == "::" and (name in APPLICATIONS or name == "WindowLoops"):
            continue
        if name in loops and through == ".":
            continue
        place = f"{relative}:{line_of(text, match.start())}"
        if name in stacked and through == ".":
            found.append(f"{place}: the dialog or menu {name} lives on the stack and runs its own loop there")
        else:
            found.append(f"{place}: an exec() outside WindowLoops, which would let its window go under it")
    return found


def breaches(top):
    files = [(relative, path.read_text(encoding="utf-8")) for path, relative in sources(top)]
    types = dialog_types(text for _, text in files)
    found = []
    for relative, text in files:
        found.extend(file_breaches(relative, text, types))
    return found


PLANTED = {
    "VeltraneUI/Planted/PlantedDialog.hpp": """
class PlantedDialog : public QDialog {};
""",
    "VeltraneUI/Planted/Breaches.cpp": """
void stackedFileDialog(QWidget* parent) {
    QFileDialog panel(parent, "Pick");
    panel.exec();                                  // BREACH stack
}
void stackedMessageBox() {
    QMessageBox box;
    if (box.exec() == QMessageBox::Ok) return;     // BREACH stack
}
void stackedMenu(const QPoint& at) {
    QMenu menu;
    menu.exec(at);                                 // BREACH stack
}
void stackedOwnDialog() {
    PlantedDialog dialog{};
    dialog.exec();                                 // BREACH stack
}
void heapWithoutTheKit(QWidget* parent) {
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->exec();                                // BREACH outside
}
void staticPanel(QWidget* parent) {
    QFileDialog::getExistingDirectory(parent);     // BREACH static
}
int PlantedDialog::run() { return exec(); }        // BREACH outside
void PlantedDialog::touched(QWidget* parent) {
    const QPointer<QDialog> dialog = new QDialog(parent);
    const auto answer = WindowLoops::exec(dialog, parent);
    shown_ = answer.has_value();                   // BREACH touched
}
void PlantedDialog::touchedThrough(QWidget* parent) {
    const QPointer<QDialog> dialog = new QDialog(parent);
    WindowLoops::exec(dialog, parent);
    this->update();                                // BREACH touched
}
void uniqueDialog(QWidget* parent) {
    auto dialog = std::make_unique<QDialog>(parent);
    WindowLoops::exec(dialog.get(), parent);       // BREACH owned
}
void uniqueMenu(QWidget* parent, const QPoint& at) {
    std::unique_ptr<QMenu> menu(new QMenu(parent));
    WindowLoops::exec(menu.get(), at, parent);     // BREACH owned
}
void stackedProgress(QWidget* parent) {
    QProgressDialog progress("Working", "Stop", 0, 10, parent);
    progress.setValue(5);                          // BREACH progress
}
void spinning() {
    QCoreApplication::processEvents();             // BREACH spun
}
""",
    "VeltraneUI/Planted/Accepted.cpp": """
// A comment may say dialog.exec() and QFileDialog::getOpenFileName() freely.
std::optional<QString> choose(QWidget* parent) {
    const QPointer<QFileDialog> panel = new QFileDialog(parent, "Pick");
    const auto answer = WindowLoops::exec(panel, parent);
    if (!answer || !panel) return std::nullopt;
    return panel->selectedFiles().value(0);
}
void settle() {
    QEventLoop loop;
    loop.exec();
}
int main() { return QApplication::exec(); }
void PlantedDialog::checked(QWidget* parent) {
    const QPointer<PlantedDialog> self = this;
    const QPointer<QDialog> dialog = new QDialog(parent);
    const auto answer = WindowLoops::exec(dialog, parent);
    const int local = answer.value_or(0);
    delete dialog.data();
    if (!self || !answer) return;
    shown_ = local > 0;
}
std::unique_ptr<QMenu> PlantedDialog::made(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    return menu;
}
void PlantedDialog::released(const QPoint& at) {
    QPointer<QMenu> menu = made(this).release();
    WindowLoops::exec(menu, at, this);
    if (!menu) return;
    delete menu.data();
}
""",
}


def planted():
    """Plants the breaches in a tree of their own: each must be found at its line, nothing else."""
    with tempfile.TemporaryDirectory() as folder:
        top = pathlib.Path(folder)
        expected = set()
        for name, text in PLANTED.items():
            path = top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text.lstrip("\n"), encoding="utf-8")
            for number, line in enumerate(text.lstrip("\n").splitlines(), start=1):
                if "// BREACH" in line:
                    expected.add((name, number, line.split("// BREACH")[1].strip()))
        found = breaches(top)
        kinds = {"stack": "lives on the stack", "outside": "outside WindowLoops", "static": "Qt makes and runs",
                 "owned": "owned by a unique_ptr", "progress": "setValue() runs the events", "spun": "spun by hand",
                 "touched": "a member touched after the loop"}
        missed = []
        for name, number, kind in sorted(expected):
            if not any(f.startswith(f"{name}:{number}:") and kinds[kind] in f for f in found):
                missed.append(f"{name}:{number}: a planted breach ({kind}) was not found")
        extra = [f for f in found if not any(f.startswith(f"{name}:{number}:") for name, number, _ in expected)]
        for line in missed + [f"found where nothing was planted: {f}" for f in extra]:
            print(line)
        if missed or extra:
            return 1
        print(f"the rule finds all {len(expected)} planted breaches and nothing in the accepted forms")
        return 0


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-4])
        return 2
    if sys.argv[1] == "--planted":
        return planted()
    found = breaches(pathlib.Path(sys.argv[1]))
    for breach in found:
        print(breach)
    if found:
        print(f"{len(found)} exec() of a dialog or menu that its window could go under; see {pathlib.Path(__file__).name}")
        return 1
    print("every dialog and menu runs its loop through WindowLoops, none on the stack")
    return 0


if __name__ == "__main__":
    sys.exit(main())
