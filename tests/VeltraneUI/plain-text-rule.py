#!/usr/bin/env python3
"""The views' rule for text that Qt reads as something else than the characters it holds.

Qt reads a tooltip, a What's This text, a message box's texts, a label left at its automatic
format, a form row's label and a dialog's label as markup whenever they look like markup: it lays
out their tags and loads every image they name from disk. It reads "&" in a menu action's, a
button's or a tool button's text as the mark of a keyboard shortcut (and does not show it), a tab in
an action's text as the start of its shortcut column, and "[*]" in a window title as the place of
the modified mark. Text from outside (an SSID, a Mist name, a folder's name, the sensor's or
tshark's words) can hold any of these. So in VeltraneUI/ and app/:

- a tooltip or What's This text is set as one plainToolTip(...) call, its whole argument; a tooltip
  shown by hand goes through showPlainToolTip, a message box's informative text through
  setPlainInformativeText; an item's tooltip role is never set;
- no message box is made by QMessageBox's static functions; a message box whose main text is not
  one of our own strings sets its text format itself;
- a label is an InkLabel (plain text unless its maker opts in), or a QLabel whose maker sets its
  text format after making it, each label made so; a QLabel class sets its format in its files;
- a form row's label, a dialog's label text and rich text (setHtml, setMarkdown) are our own
  strings;
- a window title is our own string or one plainWindowTitle(...) call;
- a menu action's (also set later), a menu's (also its title), a button's, a tool button's, a
  tab's, a group box's and a tool box page's text is our own string or one plainButtonText(...)
  call; a button that paints its text itself takes it by setPaintedText; a tab's or a tool box
  page's tooltip is one plainToolTip(...) call; a dock's title is our own string or one
  plainWindowTitle(...) call.

"Our own string" is a string literal (also through QStringLiteral, QString::fromUtf8, tr and the
like) or a constant defined as one. All helpers live in VeltraneUI/Components/InkText. Comments and
the insides of strings are not code and are not read.

Usage: plain-text-rule.py <top of the work tree>. Prints each breach with its place; the status is
1 when there is one.
"""

import pathlib
import re
import sys

HELPER = pathlib.PurePosixPath("VeltraneUI/Components/InkText.cpp")
FOLDERS = ("VeltraneUI", "app")

QT_BUTTONS = {"QAbstractButton", "QPushButton", "QToolButton", "QCheckBox", "QRadioButton", "QCommandLinkButton"}
QUALIFIED = r"(?:(?:::)?\w+::)*"


# ---- reading code -------------------------------------------------------------------------------


TOKEN = re.compile(r"""//[^\n]*|/\*.*?(?:\*/|\Z)|(?<![\w])R"([^(\s"]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"?|'(?:\\.|[^'\\\n])*'?""", re.S)


def code_of(text):
    """The text with comments blanked and the insides of string and character literals replaced by
    "x", every line break kept, so that offsets and lines stay those of the file."""

    def blank(match):
        token = match.group(0)
        if token.startswith("//") or token.startswith("/*"):
            return re.sub(r"[^\n]", " ", token)
        quote = '"' if token[0] in 'R"' else "'"
        head = 2 if token[0] == "R" else 1
        inside = token[head:-1] if len(token) > head and token.endswith(quote) else token[head:]
        return token[:head] + re.sub(r"[^\n]", "x", inside) + token[head + len(inside):]

    return TOKEN.sub(blank, text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def closing(code, open_at):
    """The offset of the bracket that closes the one at `open_at`, or None."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    stack = []
    for k in range(open_at, len(code)):
        c = code[k]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")}]":
            if not stack or stack.pop() != c:
                return None
            if not stack:
                return k
    return None


def arguments(code, open_at):
    """The arguments of the call whose "(" is at `open_at`, stripped, split at top-level commas."""
    end = closing(code, open_at)
    if end is None:
        return []
    parts, depth, start = [], 0, open_at + 1
    for k in range(open_at + 1, end):
        c = code[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(code[start:k].strip())
            start = k + 1
    last = code[start:end].strip()
    if last or parts:
        parts.append(last)
    return parts


def one_call(expression, names):
    """The expression is exactly one call of a function named in `names`, qualified or not; of a
    choice `c ? a : b`, both ends are."""
    choice = top_level_choice(expression)
    if choice:
        return all(one_call(end, names) or own_string_end(end) for end in choice)
    match = re.match(QUALIFIED + r"(\w+)\s*\(", expression)
    if not match or match.group(1) not in names:
        return False
    return closing(expression, match.end() - 1) == len(expression) - 1


# ---- what counts as our own string ---------------------------------------------------------------

LITERAL = r'(?:u8|u|L)?"x*"(?:\s*(?:u8|u|L)?"x*")*(?:_s|_qs|_L1)?'
WRAPPERS = ("QStringLiteral", "QLatin1String", "QLatin1StringView", "QString", "QStringView", "tr", "fromUtf8",
            "fromLatin1", "fromStdString")


CONSTANT = re.compile(r"\b(\w+)\s*(?:\[\s*\])?\s*(?:=\s*|\{\s*|\(\s*)(?:QStringLiteral\s*\(\s*)?" + LITERAL)


def constants_in(code):
    """Names `code` defines as a string literal: `constexpr const char* name = "..."` and the like."""
    names = set()
    for line in code.splitlines():
        if '"' not in line or not re.search(r"\b(const|constexpr)\b", line):
            continue
        for match in CONSTANT.finditer(line):
            if re.search(r"\b(const|constexpr)\b", line[:match.start()]):
                names.add(match.group(1))
    return names


def header_constants(top):
    """The string constants the headers of the libraries and app/ define, for a qualified use
    (`LeaveFlow::cancelTitle`) anywhere."""
    names = set()
    for folder in ("VeltraneUI", "VeltraneModel", "VeltraneKit", "app"):
        for path in (top / folder).rglob("*.hpp"):
            names |= constants_in(code_of(path.read_text(encoding="utf-8")))
    return names


def own_string_end(expression):
    """An end of a choice that is a plain string literal of ours (through QStringLiteral too)."""
    return re.fullmatch(r"(?:QStringLiteral\s*\(\s*)?" + LITERAL + r"\s*\)?", expression.strip()) is not None


def top_level_choice(expression):
    """The two ends of `condition ? a : b` at the top level of `expression`, or None."""
    depth, question = 0, None
    for k, c in enumerate(expression):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "?" and question is None:
            question = k
        elif depth == 0 and c == ":" and question is not None and expression[k - 1] != ":" and expression[k + 1:k + 2] != ":":
            return expression[question + 1:k].strip(), expression[k + 1:].strip()
    return None


class Constants:
    """Qualified names are looked up in every header, bare ones only in the file and its header."""

    def __init__(self, qualified, local):
        self.qualified, self.local = qualified, local


def own_string(expression, constants):
    expression = expression.strip()
    if expression in ("", "{}", "QString()", "QString{}", "nullptr"):
        return True
    choice = top_level_choice(expression)
    if choice:
        return own_string(choice[0], constants) and own_string(choice[1], constants)
    if re.fullmatch(LITERAL, expression):
        return True
    match = re.fullmatch(QUALIFIED + r"(\w+)", expression)
    if match:
        names = constants.qualified if "::" in expression else constants.local
        return match.group(1) in names
    match = re.match(QUALIFIED + r"(\w+)\s*\(", expression)
    if match and match.group(1) in WRAPPERS and closing(expression, match.end() - 1) == len(expression) - 1:
        inner = arguments(expression, match.end() - 1)
        return len(inner) >= 1 and all(own_string(part, constants) or re.fullmatch(r"-?\d+", part) for part in inner)
    return False


# ---- the rule -----------------------------------------------------------------------------------


class File:
    def __init__(self, top, path):
        self.path = path
        self.relative = pathlib.PurePosixPath(path.relative_to(top).as_posix())
        self.text = path.read_text(encoding="utf-8")
        self.code = code_of(self.text)
        # Members are declared in the header beside the source.
        beside = path.with_suffix(".hpp")
        self.declarations = self.code
        if path.suffix == ".cpp" and beside.is_file():
            self.declarations += "\n" + code_of(beside.read_text(encoding="utf-8"))


def button_classes(files):
    """Qt's buttons and every class of ours built on one, also through another of ours."""
    bases = {}
    for f in files:
        for match in re.finditer(r"\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(\w+)", f.code):
            bases[match.group(1)] = match.group(2)
    found = set(QT_BUTTONS)
    grew = True
    while grew:
        grew = False
        for name, base in bases.items():
            if base in found and name not in found:
                found.add(name)
                grew = True
    return found


def names_of_type(declarations, types):
    """Names declared or made in `declarations` as one of `types`: `T* name`, `QPointer<T> name`,
    `T name(`, `auto* name = new T`."""
    names = set()
    for t in types:
        if t not in declarations:
            continue
        e = re.escape(t)
        for match in re.finditer(r"\b" + e + r"\s*(?:[*&]\s*|\s+)(\w+)\b", declarations):
            names.add(match.group(1))
        for match in re.finditer(r"\bQPointer\s*<\s*" + e + r"\s*>\s*(\w+)", declarations):
            names.add(match.group(1))
        for _, name, _ in made(declarations, t):
            if name:
                names.add(name)
    return names


def assigned_name(code, at):
    """The name that `name = ` right before `at` assigns to, or None."""
    match = re.search(r"\b(\w+)\s*=\s*$", code[max(0, at - 80):at])
    return match.group(1) if match else None


def made(code, type_name):
    """Each place that makes a `type_name`: (offset, name or None, offset of its "(" or None)."""
    places = []
    if type_name not in code:
        return places
    t = re.escape(type_name)
    for match in re.finditer(r"\bnew\s+" + t + r"\b\s*([({;,)])?", code):
        paren = match.end() - 1 if match.group(1) in ("(", "{") else None
        places.append((match.start(), assigned_name(code, match.start()), paren))
    for match in re.finditer(r"\bstd::make_(?:unique|shared)\s*<\s*" + t + r"\s*>\s*\(", code):
        places.append((match.start(), assigned_name(code, match.start()), match.end() - 1))
    # On the stack or as a temporary: `QLabel name(...)`, `QLabel name;`, `QLabel(...)`.
    for match in re.finditer(r"\b" + t + r"\b", code):
        at = match.start()
        if at > 0 and code[at - 1] in ":<*&>":
            continue
        before = code[max(0, at - 40):at]
        # A declaration, a base class or its initializer, a cast, a parameter: nothing made here.
        if re.search(r"(class|struct|new|public|private|protected|operator|::|~|<|\(|:|,)\s*$", before):
            continue
        rest = code[match.end():match.end() + 200]
        named = re.match(r"\s+(\w+)\s*([({;])", rest)
        if named and named.group(1) not in ("const", "final", "override"):
            paren = match.end() + named.end() - 1 if named.group(2) in ("(", "{") else None
            places.append((at, named.group(1), paren))
            continue
        temporary = re.match(r"\s*\(", rest)
        if temporary:
            places.append((at, None, match.end() + temporary.end() - 1))
    return sorted(set(places))


def formatted_after(code, name, start, end):
    return re.search(r"\b" + re.escape(name) + r"\s*(?:->|\.)\s*setTextFormat\s*\(", code[start:end]) is not None


def breaches(top):
    sources = []
    for folder in FOLDERS:
        for path in sorted((top / folder).rglob("*")):
            if path.suffix in (".cpp", ".hpp") and path.is_file():
                sources.append(File(top, path))
    qualified = header_constants(top)
    buttons = button_classes(sources)
    found = []
    for f in sources:
        if f.relative == HELPER:
            continue
        constants = Constants(qualified, constants_in(f.declarations))
        found += [f"{f.relative}:{line}: {what}" for line, what in sorted(set(check(f, buttons, constants)))]
    return found


def call_sites(code, name):
    """(offset, offset of "(") of each call of a function or member named `name`."""
    for match in re.finditer(r"\b" + name + r"\s*\(", code):
        yield match.start(), match.end() - 1


def receiver(code, at):
    """The name before `->` or `.` that a member call at `at` is made on; "" for a bare call."""
    match = re.search(r"(\w+)\s*(?:->|\.)\s*$", code[max(0, at - 120):at])
    return match.group(1) if match else ""


def member_call(code, at):
    return re.search(r"(?:->|\.)\s*$", code[max(0, at - 40):at]) is not None


def check(f, buttons, constants):
    code, text = f.code, f.text
    out = []

    def breach(offset, what):
        out.append((line_of(text, offset), what))

    # Tooltips and What's This texts: one helper call, the whole argument.
    for name, what in (("setToolTip", "a tooltip"), ("setWhatsThis", "a What's This text")):
        for at, paren in call_sites(code, name):
            args = arguments(code, paren)
            if len(args) == 1 and (one_call(args[0], {"plainToolTip"}) or args[0] in ("", "{}", "QString()")):
                continue
            breach(at, f"{what} not made by one plainToolTip call")
    for pattern, what in (
        (r"\bQToolTip\s*::\s*showText\s*\(", "QToolTip::showText instead of showPlainToolTip"),
        (r"\bset(?:Informative|Detailed)Text\s*\(", "a message box's text not set by setPlainInformativeText"),
        (r"\bQMessageBox\s*::\s*(?:warning|information|critical|question|about|aboutQt)\s*\(",
         "a static QMessageBox, whose text is read as markup"),
        (r"\bQt\s*::\s*(?:ToolTip|WhatsThis)Role\b", "an item's tooltip, which is read as markup"),
    ):
        for match in re.finditer(pattern, code):
            if "setPlainInformativeText" in code[match.start() - 8:match.end()]:
                continue
            breach(match.start(), what)

    # Labels: each one made sets its text format before the next one of its name is made.
    places = made(code, "QLabel")
    for index, (at, name, _) in enumerate(places):
        if name is None:
            breach(at, "a QLabel without a name, its text format left to Qt")
            continue
        later = [p for p, n, _ in places[index + 1:] if n == name]
        until = later[0] if later else len(code)
        if not formatted_after(code, name, at, until):
            breach(at, f"the QLabel {name} leaves its text format to Qt")
    for match in re.finditer(r":\s*public\s+QLabel\b", code):
        stem = f.path.with_suffix("")
        own = [code_of(p.read_text(encoding="utf-8")) for p in (stem.with_suffix(".cpp"), stem.with_suffix(".hpp")) if p.is_file()]
        if not any(re.search(r"\bsetTextFormat\s*\(", c) for c in own):
            breach(match.start(), "a QLabel class that leaves its text format to Qt")

    # Message boxes: a main text that is not our own string needs the box's own text format.
    boxes = names_of_type(f.declarations, {"QMessageBox"})
    box_places = made(code, "QMessageBox")
    for index, (at, name, paren) in enumerate(box_places):
        args = arguments(code, paren) if paren is not None else []
        foreign = len(args) >= 3 and not own_string(args[2], constants)
        if name:
            later = [p for p, n, _ in box_places[index + 1:] if n == name]
            until = later[0] if later else len(code)
            for call_at, call_paren in call_sites(code, "setText"):
                if receiver(code, call_at) == name and at < call_at < until:
                    call_args = arguments(code, call_paren)
                    foreign = foreign or (len(call_args) == 1 and not own_string(call_args[0], constants))
            if foreign and not formatted_after(code, name, at, until):
                breach(at, f"the message box {name} shows a text not our own without setting its text format")
        elif foreign:
            breach(at, "a message box made without a name shows a text not our own")
    for at, paren in call_sites(code, "setText"):
        name = receiver(code, at)
        if name not in boxes or any(n == name for _, n, _ in box_places):
            continue
        args = arguments(code, paren)
        if len(args) == 1 and not own_string(args[0], constants) and not re.search(
                r"\b" + re.escape(name) + r"\s*(?:->|\.)\s*setTextFormat\s*\(", code):
            breach(at, f"the message box {name} shows a text not our own without setting its text format")

    # Form rows, dialog labels, rich text: our own strings only.
    for at, paren in call_sites(code, "addRow"):
        if not member_call(code, at):
            continue  # a class's own addRow, not a form layout's
        args = arguments(code, paren)
        if len(args) >= 1 and not own_string(args[0], constants) and not is_widget(args[0], f.declarations):
            breach(at, "a form row's label made by Qt from a text not our own")
    for name, what in (("setLabelText", "a dialog's label"), ("setHtml", "rich text"), ("setMarkdown", "rich text")):
        for at, paren in call_sites(code, name):
            args = arguments(code, paren)
            if not args or not own_string(args[-1] if name == "setLabelText" else args[0], constants):
                breach(at, f"{what} from a text not our own")

    # Window titles.
    for at, paren in call_sites(code, "setWindowTitle"):
        args = arguments(code, paren)
        if len(args) == 1 and (own_string(args[0], constants) or one_call(args[0], {"plainWindowTitle"})):
            continue
        breach(at, "a window title not made by plainWindowTitle")

    # Texts read for a mnemonic: actions, menus, buttons.
    def mnemonic_free(expression):
        return own_string(expression, constants) or one_call(expression, {"plainButtonText"})

    actions = names_of_type(f.declarations, {"QAction"})
    menus = names_of_type(f.declarations, {"QMenu"})
    for at, paren in call_sites(code, "addAction"):
        args = arguments(code, paren)
        if not args:
            continue
        first = args[0]
        if re.match(r"(?:QIcon\b|\w*[iI]con\b)", first) and len(args) >= 2:
            first = args[1]
        if first in actions or re.fullmatch(r"\w*[aA]ction\w*(?:\s*\(.*\))?", first, re.S):
            continue
        if not mnemonic_free(first):
            breach(at, "an action's text not made by plainButtonText")
    for at, paren in call_sites(code, "addMenu"):
        args = arguments(code, paren)
        if args and args[0] not in menus and not mnemonic_free(args[-1] if len(args) == 2 else args[0]):
            breach(at, "a menu's title not made by plainButtonText")
    for at, _, paren in made(code, "QAction"):
        args = arguments(code, paren) if paren is not None else []
        text_arg = args[1] if len(args) == 3 else args[0] if len(args) == 2 else None
        if text_arg is not None and not mnemonic_free(text_arg):
            breach(at, "an action's text not made by plainButtonText")
    for button in sorted(QT_BUTTONS - {"QAbstractButton", "QToolButton"}):
        for at, _, paren in made(code, button):
            args = arguments(code, paren) if paren is not None else []
            if len(args) >= 2:
                text_arg = args[1] if re.match(r"(?:QIcon\b|\w*[iI]con\b)", args[0]) and len(args) == 3 else args[0]
                if not mnemonic_free(text_arg):
                    breach(at, f"a {button}'s text not made by plainButtonText")
    for at, paren in call_sites(code, "setText"):
        args = arguments(code, paren)
        if receiver(code, at) in actions and len(args) == 1 and not mnemonic_free(args[0]):
            breach(at, "an action's text not made by plainButtonText")
    # Menus', tabs', group boxes' and tool box pages' titles are read for a mnemonic too; a dock's
    # title is its window title.
    for at, _, paren in made(code, "QMenu"):
        args = arguments(code, paren) if paren is not None else []
        if len(args) == 2 and not mnemonic_free(args[0]):
            breach(at, "a menu's title not made by plainButtonText")
    groups = names_of_type(f.declarations, {"QGroupBox"})
    for at, _, paren in made(code, "QGroupBox"):
        args = arguments(code, paren) if paren is not None else []
        title = args[0] if len(args) == 2 or (len(args) == 1 and not parent_like(args[0], f.declarations)) else None
        if title is not None and not mnemonic_free(title):
            breach(at, "a group box's title not made by plainButtonText")
    for at, _, paren in made(code, "QDockWidget"):
        args = arguments(code, paren) if paren is not None else []
        title = args[0] if len(args) >= 2 or (len(args) == 1 and not parent_like(args[0], f.declarations)) else None
        if title is not None and not (own_string(title, constants) or one_call(title, {"plainWindowTitle"})):
            breach(at, "a dock's title not made by plainWindowTitle")
    for at, paren in call_sites(code, "setTitle"):
        args = arguments(code, paren)
        if receiver(code, at) in menus | groups and len(args) == 1 and not mnemonic_free(args[0]):
            breach(at, "a menu's or a group box's title not made by plainButtonText")
    toolboxes = names_of_type(f.declarations, {"QToolBox"})
    for name in ("addTab", "insertTab", "setTabText", "addItem", "insertItem", "setItemText"):
        for at, paren in call_sites(code, name):
            args = arguments(code, paren)
            if not args or not member_call(code, at):
                continue
            if name in ("addItem", "insertItem", "setItemText") and receiver(code, at) not in toolboxes:
                continue  # a combo box's or a list's item: no mnemonic
            if name == "addItem" and len(args) < 2:
                continue
            if not mnemonic_free(args[-1]):
                breach(at, "a tab's or a page's text not made by plainButtonText")
    for name in ("setTabToolTip", "setTabWhatsThis", "setItemToolTip"):
        for at, paren in call_sites(code, name):
            args = arguments(code, paren)
            if len(args) == 2 and (one_call(args[1], {"plainToolTip"}) or args[1] in ("", "{}", "QString()")):
                continue
            breach(at, "a tab's or a page's tooltip not made by one plainToolTip call")
    named_buttons = names_of_type(f.declarations, buttons)
    for name in ("setText", "addButton"):
        for at, paren in call_sites(code, name):
            args = arguments(code, paren)
            if not args:
                continue
            if name == "addButton":
                # A button group's or a box's own button added: no text.
                if args[0] in named_buttons or args[0].startswith("new "):
                    continue
                if len(args) == 2 and not mnemonic_free(args[0]):
                    breach(at, "a dialog button's text not made by plainButtonText")
                continue
            owner = receiver(code, at)
            if owner and owner in named_buttons and owner not in boxes and not mnemonic_free(args[0]):
                breach(at, f"the button {owner}'s text not made by plainButtonText")
            if not member_call(code, at) and enclosing_class(code, at) in buttons and not mnemonic_free(args[0]):
                breach(at, f"a {enclosing_class(code, at)}'s own text not made by plainButtonText or setPaintedText")
    return out


def is_widget(expression, declarations):
    if re.match(r"new\s+\w+", expression):
        return True
    match = re.fullmatch(r"(\w+)", expression)
    if not match:
        return False
    name = re.escape(match.group(1))
    return re.search(r"\w\s*\*\s*" + name + r"\b|\b" + name + r"\s*=\s*new\b", declarations) is not None


def parent_like(expression, declarations):
    """A lone argument that is the parent widget rather than a title."""
    return expression in ("this", "parent", "nullptr") or is_widget(expression, declarations) or re.fullmatch(
        r"\w*(?:[pP]arent|[wW]idget|[wW]indow)\w*(?:\s*\(\s*\))?", expression) is not None


def enclosing_class(code, at):
    """The class whose member function or body holds `at`: the last `Class::name(` definition or
    `class Class` opened before it."""
    best, best_at = None, -1
    for match in re.finditer(r"^(?:[\w:<>*&\s]*?\s)?(\w+)::~?\w+\s*\([^;{]*\)\s*(?:const\s*)?(?::[^{;]*)?\{", code[:at], re.M):
        if match.start() > best_at:
            best, best_at = match.group(1), match.start()
    for match in re.finditer(r"\bclass\s+(\w+)\b[^;{]*\{", code[:at]):
        end = closing(code, match.end() - 1)
        if (end is None or end > at) and match.start() > best_at:
            best, best_at = match.group(1), match.start()
    return best


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2])
        return 2
    found = breaches(pathlib.Path(sys.argv[1]))
    for breach in found:
        print(breach)
    if found:
        print(f"{len(found)} place(s) where Qt may read outside text as something else; see {pathlib.Path(__file__).name}")
        return 1
    print("every tooltip, message, label, title and button text is set as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
