#!/usr/bin/env python3
"""Follows every relative link in README.md and docs/*.md.

    check_links.py ROOT

A link must lead to a file or folder of the checkout, and a #anchor into a
Markdown page to one of its headings, named as the code host names them.
Links with a scheme (https:, mailto:, ...) are not followed. Every page under
docs/ must also be linked from README.md, which is where a newcomer starts.
Each link that leads nowhere is named with its file and line; the exit
status is 1 when there is one, 0 otherwise.
"""

import re
import sys
import unicodedata
from pathlib import Path
from urllib.parse import unquote

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}#{1,6}(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:[ \t]*(<[^>]*>|\S+)")
HTML_LINK = re.compile(r"""<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*["']([^"']*)["']""", re.I)
HTML_ANCHOR = re.compile(r"""<[a-z]+\b[^>]*?\b(?:id|name)\s*=\s*["']([^"']+)["']""", re.I)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)


def prose_lines(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        opening = FENCE.match(line)
        if fence is None:
            if opening:
                fence = opening.group(1)
                continue
            yield number, line
        elif opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence) \
                and not line.strip()[len(opening.group(1)):].strip():
            fence = None


def without_code_spans(line):
    return CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def inline_destinations(line):
    """The destinations of [text](dest) and ![alt](dest) in a line."""
    found = []
    i = 0
    while True:
        i = line.find("](", i)
        if i < 0:
            return found
        start = i + 2
        if start < len(line) and line[start] == "<":
            end = line.find(">", start)
            if end < 0:
                i = start
                continue
            found.append(line[start + 1:end])
            i = end
            continue
        depth = 0
        j = start
        while j < len(line):
            c = line[j]
            if c == "\\":
                j += 2
                continue
            if c == "(":
                depth += 1
            elif c == ")":
                if depth == 0:
                    break
                depth -= 1
            elif c in " \t" and depth == 0:
                break
            j += 1
        found.append(line[start:j])
        i = j


def heading_text_to_slug(text):
    """The anchor the code host gives a heading: its text without markup, in
    lower case, with punctuation dropped and spaces turned into hyphens."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), text)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # links and images: their text
    text = re.sub(r"<[^>]+>", "", text)  # inline HTML
    kept = []
    for c in text.lower():
        category = unicodedata.category(c)
        if c in " -" or category[0] in "LMN" or category == "Pc":
            kept.append(c)
    return "".join(kept).replace(" ", "-")


def anchors_of(path, cache={}):
    if path not in cache:
        slugs = set()
        seen = {}
        previous = None
        for _, line in prose_lines(path.read_text(encoding="utf-8")):
            heading = None
            atx = ATX_HEADING.match(line)
            if atx:
                heading = atx.group(1) or ""
            elif previous and previous.strip() and SETEXT_UNDERLINE.match(line) \
                    and not ATX_HEADING.match(previous):
                heading = previous.strip()
            if heading is not None:
                slug = heading_text_to_slug(heading)
                count = seen.get(slug, 0)
                seen[slug] = count + 1
                slugs.add(slug if count == 0 else f"{slug}-{count}")
            slugs.update(HTML_ANCHOR.findall(line))
            previous = line
        cache[path] = slugs
    return cache[path]


def check_page(root, page):
    """The broken links of one page, and the files it links to."""
    problems = []
    targets = set()
    text = page.read_text(encoding="utf-8")
    for number, line in prose_lines(text):
        prose = without_code_spans(line)
        destinations = inline_destinations(prose) + HTML_LINK.findall(prose)
        definition = REFERENCE_DEFINITION.match(prose)
        if definition:
            destinations.append(definition.group(1).strip("<>"))
        for destination in destinations:
            if not destination or SCHEME.match(destination) or destination.startswith("//"):
                continue
            path_part, _, anchor = destination.partition("#")
            target = (page.parent / unquote(path_part)).resolve() if path_part else page
            where = f"{page.relative_to(root)}:{number}: ({destination})"
            if not target.exists():
                problems.append(f"{where} leads nowhere: no {unquote(path_part)}")
                continue
            try:
                targets.add(target.relative_to(root))
            except ValueError:
                problems.append(f"{where} leads out of the checkout")
                continue
            if not anchor:
                continue
            if target.suffix != ".md":
                problems.append(f"{where} has an anchor into a page that is not Markdown")
            elif unquote(anchor) not in anchors_of(target):
                problems.append(f"{where} leads nowhere: {target.relative_to(root)} has no "
                                f"heading #{unquote(anchor)}")
    return problems, targets


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(sys.argv[1]).resolve()
    readme = root / "README.md"
    docs = sorted((root / "docs").glob("*.md"))
    problems = []
    linked_from_readme = set()
    for page in [readme] + docs:
        page_problems, targets = check_page(root, page)
        problems += page_problems
        if page == readme:
            linked_from_readme = targets
    for page in docs:
        if page.relative_to(root) not in linked_from_readme:
            problems.append(f"README.md does not link {page.relative_to(root)}")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"checked the links of README.md and {len(docs)} pages under docs/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
