#!/usr/bin/env python3
"""The plain-text rule against a tree planted with breaches: plain-text-planted/ holds a file of
the views and one of the app, never built, in which each line whose comment says "breach" is a way
around the rule. The rule must report each of them, and no other line: not the kept forms (the
helpers, qualified or not, our own strings, labels that set their format), nor what comments and
strings hold.

Usage: plain-text-rule-test.py. The status is 1 when the rule misses a breach or reports a kept line.
"""

import importlib.util
import pathlib
import re
import sys

here = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("plain_text_rule", here / "plain-text-rule.py")
rule = importlib.util.module_from_spec(spec)
spec.loader.exec_module(rule)

planted = here / "plain-text-planted"
marked = set()
for path in sorted(planted.rglob("*")):
    if path.suffix not in (".cpp", ".hpp"):
        continue
    relative = path.relative_to(planted).as_posix()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if re.search(r"//\s*breach\b", line):
            marked.add(f"{relative}:{number}")

reported = {}
for breach in rule.breaches(planted):
    place, _, what = breach.partition(": ")
    reported.setdefault(place, []).append(what)

missed = sorted(marked - reported.keys())
extra = sorted(reported.keys() - marked)
for place in missed:
    print(f"missed: {place}")
for place in extra:
    print(f"reported a kept line: {place}: {'; '.join(reported[place])}")
if missed or extra:
    sys.exit(1)
print(f"the rule reports each of the {len(marked)} planted breaches and nothing else")
