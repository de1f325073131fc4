#!/usr/bin/env python3
"""Checks that every relative link in the READMEs (README.md, README.ja.md, ...)
and docs/*.md leads somewhere:
the file or folder exists, and a #fragment into a Markdown file names one of
its headings (as GitHub makes anchors of them). Links into the web are left
alone; links inside code are not links.

usage: links.py SOURCE_DIR
Exits 0 when all lead somewhere, 1 otherwise, listing each that does not."""

import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*```")
CODE_SPAN = re.compile(r"`[^`]*`")


def prose(text):
    """The text outside fenced blocks and code spans."""
    lines, fenced = [], False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            lines.append(CODE_SPAN.sub("", line))
    return lines


def anchors(path):
    """GitHub's anchors for a Markdown file's headings."""
    found = set()
    for line in prose(path.read_text(encoding="utf-8")):
        heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
            found.add(slug)
    return found


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    documents = sorted(root.glob("README*.md")) + sorted((root / "docs").glob("*.md"))
    broken, count = [], 0
    for document in documents:
        for line in prose(document.read_text(encoding="utf-8")):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                count += 1
                path, _, fragment = target.partition("#")
                where = (document.parent / path).resolve() if path else document
                name = f"{document.relative_to(root)}: ({target})"
                if not where.exists():
                    broken.append(f"{name}: no {where.relative_to(root) if where.is_relative_to(root) else where}")
                elif fragment and where.suffix == ".md" and fragment not in anchors(where):
                    broken.append(f"{name}: {where.name} has no heading #{fragment}")
    for line in broken:
        print("links:", line, file=sys.stderr)
    print(f"links: {count} relative links in {len(documents)} documents, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
