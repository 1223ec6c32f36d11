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
  (QEventLoop) and the application's exec() are no dialogs.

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


def file_breaches(relative, text, types):
    found = []
    text = strip_comments(text)
    for match in STATIC_DIALOGS.finditer(text):
        found.append(f"{relative}:{line_of(text, match.start())}: a dialog Qt makes and runs on the stack ({match.group(1)})")
    if relative in KIT:
        return found
    stacked = stack_names(text, types)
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
        kinds = {"stack": "lives on the stack", "outside": "outside WindowLoops", "static": "Qt makes and runs"}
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
