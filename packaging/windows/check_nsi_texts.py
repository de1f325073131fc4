#!/usr/bin/env python3
"""Checks that the installer's every own text is a language string in English and Japanese:
each LangString is set for both languages, each $(NAME) used is set, and no message box, detail
line, refusal, shortcut description, section name or MUI text is a literal.

usage: check_nsi_texts.py INSTALLER.nsi
Exits 0 when all are, 1 otherwise, listing each line that is not."""

import re
import sys

LANGUAGES = {"LANG_ENGLISH", "LANG_JAPANESE"}
# The statements whose quoted text a user reads, and which of their quoted arguments that is.
SHOWN = [
    (re.compile(r'^\s*MessageBox\b'), None),
    (re.compile(r'^\s*DetailPrint\b'), 0),
    (re.compile(r'^\s*!insertmacro\s+REFUSE\b'), 0),
    (re.compile(r'^\s*Section\b(?!End)'), 0),
    (re.compile(r'^\s*(BrandingText|Caption)\b'), 0),
    (re.compile(r'^\s*!define\s+MUI_\w*_TEXT\b'), 0),
]


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    lines = text.replace("\\\n", " ").splitlines()
    defined, problems = {}, []
    for line in lines:
        found = re.match(r"^\s*LangString\s+(\w+)\s+\$\{(\w+)\}\s", line)
        if found:
            defined.setdefault(found[1], set()).add(found[2])
    for name, languages in sorted(defined.items()):
        if languages != LANGUAGES:
            problems.append(f"LangString {name} is set for {sorted(languages)}")
    for line in lines:
        if line.lstrip().startswith(";") or re.match(r"^\s*LangString\b", line):
            continue
        for used in re.findall(r"\$\((\w+)\)", line):
            if used not in defined and not used.startswith("^"):
                problems.append(f"$({used}) is no LangString: {line.strip()}")
        for statement, which in SHOWN:
            if not statement.match(line):
                continue
            quoted = re.findall(r'"([^"]*)"', line)
            if which is not None:
                quoted = quoted[which:which + 1]
            elif quoted:
                quoted = quoted[:1]
            for shown in quoted:
                if re.search(r"[A-Za-z]{2,}", re.sub(r"\$\(\w+\)|\$\{\w+\}|\$\w+", "", shown)):
                    if not shown.startswith("-") and shown != "Uninstall":
                        problems.append(f"a literal text: {line.strip()}")
    for problem in problems:
        print("nsi texts:", problem, file=sys.stderr)
    print(f"nsi texts: {len(defined)} language strings, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
