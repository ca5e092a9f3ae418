#!/usr/bin/env python3
"""Builds the fuzzer's seed corpus: every run of adjacent string literals in the tests that holds at
least two statements, and every script of examples/ and fuzz/scripts/, one file each, named by a
hash of the text.
Usage: fuzz/makeseeds.py OUTDIR (from the repository's top folder)."""
import hashlib
import pathlib
import re
import sys

LITERAL = re.compile(r'R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)"|"(?P<text>(?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}


def decode(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def literal_runs(source):
    """Texts of adjacent literals, separated only by blanks and line breaks."""
    run, end = [], None
    for m in LITERAL.finditer(source):
        if run and source[end:m.start()].strip():
            yield "".join(run)
            run = []
        run.append(m.group("raw") if m.group("raw") is not None else decode(m.group("text")))
        end = m.end()
    if run:
        yield "".join(run)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    scripts = sorted(pathlib.Path("examples").glob("*")) + sorted(pathlib.Path("fuzz/scripts").glob("*"))
    texts = [p.read_text(errors="replace") for p in scripts]
    for path in sorted(pathlib.Path("tests").rglob("*.[ch]*")):
        texts += [t for t in literal_runs(path.read_text(errors="replace")) if t.count(";") >= 2]
    for text in texts:
        name = hashlib.sha1(text.encode()).hexdigest()[:16]
        (out / name).write_text(text)
    print(f"{len(texts)} seeds in {out}")


main()
