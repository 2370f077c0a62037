#!/usr/bin/python3
"""Every relative link and #anchor in README.md and docs/*.md resolves, in
Markdown and in HTML (href, src).

Anchors are made the way GitHub makes them (lower case, punctuation dropped,
spaces to hyphens, -1, -2 ... for repeats), by mdit-py-plugins' anchors,
which follows GitHub's rules. The README must also link every page of the
manual.

Usage: doc_links_test.py SOURCE_DIR
Exit status 77 (skipped) without python3-markdown-it and
python3-mdit-py-plugins.
"""
import re
import sys
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import unquote

try:
    from markdown_it import MarkdownIt
    from mdit_py_plugins.anchors import anchors_plugin
except ImportError as error:
    print(f"SKIP: {error}", file=sys.stderr)
    sys.exit(77)

md = MarkdownIt("commonmark").enable("table").use(anchors_plugin, max_level=6)
root = Path(sys.argv[1]).resolve()
parsed = {}


def tokens_of(path):
    if path not in parsed:
        parsed[path] = md.parse(path.read_text(encoding="utf-8"))
    return parsed[path]


def anchors_of(path):
    return {t.attrGet("id") for t in tokens_of(path) if t.type == "heading_open"}


class HtmlTargets(HTMLParser):
    def __init__(self, html):
        super().__init__()
        self.targets = []
        self.feed(html)

    def handle_starttag(self, tag, attrs):
        self.targets += [value for name, value in attrs if name in ("href", "src") and value]


def links_of(path):
    """(line, target) of every link and image, Markdown's and HTML's, code left out."""
    for block in tokens_of(path):
        if block.type == "html_block":
            yield from ((block.map[0] + 1, target) for target in HtmlTargets(block.content).targets)
        for token in block.children or []:
            if token.type == "html_inline":
                yield from ((block.map[0] + 1, target) for target in HtmlTargets(token.content).targets)
            target = token.attrGet("href") if token.type == "link_open" else token.attrGet("src")
            if token.type in ("link_open", "image") and target is not None:
                yield block.map[0] + 1, target


def problem(source, target):
    if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:|^//", target):
        return None  # not a file of this tree
    part, _, fragment = target.partition("#")
    dest = (source.parent / unquote(part)).resolve() if part else source
    if dest != root and root not in dest.parents:
        return "points out of the repository"
    if not dest.exists():
        return "no such file"
    if fragment:
        if dest.suffix != ".md":
            return "an anchor in a file that is not Markdown"
        if unquote(fragment) not in anchors_of(dest):
            return f"no heading makes the anchor #{fragment}"
    return None


pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
broken = checked = 0
linked_from_readme = set()
for page in pages:
    for line, target in links_of(page):
        checked += 1
        if page.name == "README.md" and page.parent == root:
            linked_from_readme.add((page.parent / unquote(target.partition("#")[0])).resolve())
        why = problem(page, target)
        if why:
            broken += 1
            print(f"{page.relative_to(root)}:{line}: {target}: {why}", file=sys.stderr)
for page in pages[1:]:
    if page not in linked_from_readme:
        broken += 1
        print(f"README.md: does not link {page.relative_to(root)}", file=sys.stderr)

print(f"{checked} links in {len(pages)} pages, {broken} broken")
sys.exit(1 if broken or checked == 0 else 0)
