#!/usr/bin/env python3
"""The man pages say what --help says: each built page, rendered by man,
holds exactly the words of the program's --help (and, for halvex, of each
command's --help) in the same order, with only headings, the NAME line and
SEE ALSO besides; and it renders without a warning.

usage: man_pages_test.py MAN_DIR CONVERTER WORK_DIR PROGRAM...
"""
import os
import re
import subprocess
import sys
import unittest

MAN_DIR, CONVERTER, WORK_DIR = sys.argv[1:4]
PROGRAMS = sys.argv[4:]
# The page layout: section headings at column 0, subsection headings at
# column 3, text from column 7.
BODY_COLUMN = 7


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, check=True, **kw).stdout


def help_texts(program):
    """The program's --help, then each listed command's --help."""
    overview = run([program, "--help"])
    texts = [overview]
    if os.path.basename(program) == "halvex":
        listed = re.search(r"^commands:\n((?:  .*\n)+)", overview, re.M)
        for line in listed.group(1).splitlines():
            texts.append(run([program, line.split()[0], "--help"]))
    return texts


def normal(word):
    word = word.replace("\u2019", "'").replace("\u2212", "-").replace("\u2010", "-")
    return word.lower().rstrip(":")


def render(page):
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", MAN_KEEP_FORMATTING="")
    done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                          env=env, check=True)
    return done.stdout, done.stderr


def page_words(rendered):
    """(word, kind) for the page's words: kind is "section" for section
    headings, "subsection" for subsection headings and "text" for the rest;
    the running header and footer, NAME and SEE ALSO are left out."""
    lines = [l for l in rendered.splitlines() if l.strip()][1:-1]
    words, skip = [], False
    for line in lines:
        indent = len(line) - len(line.lstrip(" "))
        if indent == 0:
            skip = line.strip() in ("NAME", "SEE ALSO")
        if skip:
            continue
        kind = "section" if indent == 0 else "subsection" if indent < BODY_COLUMN else "text"
        words += [(normal(w), kind) for w in line.split()]
    return words


class ManPagesTest(unittest.TestCase):
    def check_page(self, name, page, texts):
        rendered, warnings = render(page)
        self.assertEqual(warnings, "", "man warns about %s.1" % name)
        expected = [normal(w) for text in texts for w in text.split() if w != "usage:"]
        at = 0
        shown = []
        for word, kind in page_words(rendered):
            # Subsection headings name a command; their words are the page's
            # own, so they never stand for the help's.
            if kind != "subsection" and at < len(expected) and word == expected[at]:
                at += 1
            elif kind == "text":
                self.fail("%s.1 says %r where --help says %r, after: %s" %
                          (name, word, expected[at] if at < len(expected) else "nothing",
                           " ".join(shown[-12:])))
            shown.append(word)
        self.assertEqual(at, len(expected), "%s.1 stops short of --help, which goes on: %s" %
                         (name, " ".join(expected[at:at + 12])))

    def test_pages_hold_the_help_and_nothing_else(self):
        for program in PROGRAMS:
            name = os.path.basename(program)
            with self.subTest(program=name):
                self.check_page(name, os.path.join(MAN_DIR, name + ".1"), help_texts(program))

    def test_text_that_looks_like_roff_stays_text(self):
        help_text = ("usage: tricky [--x] FILE\n\n"
                     "A paragraph whose next line would be a request:\n"
                     ".TH NOT A TITLE\n"
                     "'br and a quote that would be one too, back\\slash \\fB not bold,\n"
                     "na\u00efve \u2013 dashes -- and --options.\n\n"
                     "options:\n"
                     "  --x       one option, its text going on\n"
                     "            to a second line\n"
                     "  .dot      a tag that starts with a dot\n\n"
                     "examples:\n"
                     "  tricky --x 'quoted'   # a comment\n"
                     "  .hidden \\n\n")
        os.makedirs(WORK_DIR, exist_ok=True)
        source = os.path.join(WORK_DIR, "tricky.help")
        page = os.path.join(WORK_DIR, "tricky.1")
        with open(source, "w", encoding="utf-8") as f:
            f.write(help_text)
        run([CONVERTER, "--name", "tricky", "--summary", "a test page", "--source", "test",
             "--out", page, source])
        self.check_page("tricky", page, [help_text])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
