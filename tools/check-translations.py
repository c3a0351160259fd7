#!/usr/bin/env python3
"""Fails when a text the user can meet is not translated, or a translation is not what the
program needs.

    check-translations.py --lupdate <lupdate> --sources <list file> [--option <lupdate option>]...
                          <file.ts>...

- lupdate is run over the program's sources into a copy of each .ts file: a text that is new
  or changed in the sources comes out unfinished, and a text the sources lost drops out; either
  means the committed file is not up to date (`cmake --build <build> --target
  update_translations` brings it up to date, a translator then finishes the new entries).
- Every translation is present, has no Han, kana or full-width character left (these
  catalogs are for languages written in Latin letters), keeps the source's placeholders (%1 …)
  and its final line break, and one source text reads the same in every context.
- Every string literal in the sources that holds such a character is part of a text that goes
  through the translation (QCoreApplication::translate, tr, QT_TRANSLATE_NOOP), unless it is one
  of the few that must stay as they are, listed below with the reason.
- No text, in the sources' language or a catalog's, names the Mac or macOS: the program runs on
  a Linux desktop and speaks of the computer and the system. The backend's own names
  (LUMAPAD_MAC_SERVICE_TOKEN, lumapad-mac-client) are not words of the text and stay.
"""
import argparse
import collections
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Held to the program's own script wherever it is written, in every language.
CJK = re.compile("[\u3000-\u303f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]")
PLACEHOLDER = re.compile(r"%(\d+)")
# The other platform's names as words: "Mac", "MacBook", "macOS", "Mac OS X". Not "Machine",
# nor the backend's identifiers, where "mac" or "MAC" stands between "-" or "_".
OTHER_PLATFORM = re.compile(r"(?<![A-Za-z_-])(?:Mac(?![a-z])|mac ?OS(?![a-z])|OS X\b)")

# Literals that are not the program's texts for the user.
KEPT = {
    # The backend prints these in its status output; the lamp reads them there.
    "無回應": "a marker in the backend's own output",
    "未載入": "a marker in the backend's own output",
    # The start-at-login entry names itself per language with Name[en]=, as desktop entries do.
    "Name=Lumapad 菜單欄": "the desktop entry's Chinese name, beside its Name[en]",
}


def messages(path):
    """(context, source) -> (translation, finished) of one .ts file."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            finished = translation is not None and translation.get("type") is None
            text = (translation.text or "") if translation is not None else ""
            found[(name, message.findtext("source"))] = (text, finished)
    return found


def cpp_literals(text):
    """The contents of the string literals of C++ source text, comments left out, escapes
    decoded; adjacent literals are returned one by one."""
    literals = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif c == "'":
            # a character literal, or a digit separator (1'000)
            j = i + 1
            while j < n and text[j] not in "'\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            j, out = i + 1, []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    nxt = text[j + 1]
                    if nxt in "uU":
                        width = 4 if nxt == "u" else 8
                        out.append(chr(int(text[j + 2:j + 2 + width], 16)))
                        j += 2 + width
                        continue
                    out.append({"n": "\n", "t": "\t", "r": "\r", "0": "\0"}.get(nxt, nxt))
                    j += 2
                    continue
                out.append(text[j])
                j += 1
            literals.append("".join(out))
            i = j + 1
        else:
            i += 1
    return literals


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--sources", required=True, help="a file naming one source per line")
    parser.add_argument("--option", action="append", default=[])
    parser.add_argument("ts", nargs="+")
    args = parser.parse_args()
    with open(args.sources, encoding="utf-8") as listing:
        sources = [line.strip() for line in listing if line.strip()]

    problems = []
    sources_seen = set()
    for ts in args.ts:
        committed = messages(ts)
        with tempfile.TemporaryDirectory() as scratch:
            fresh_path = f"{scratch}/{ts.rsplit('/', 1)[-1]}"
            shutil.copyfile(ts, fresh_path)
            run = subprocess.run([args.lupdate, *args.option, *sources, "-ts", fresh_path],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                sys.exit(f"lupdate failed:\n{run.stdout}{run.stderr}")
            fresh = messages(fresh_path)
        for key in sorted(set(fresh) - set(committed)):
            problems.append(f"{ts}: new in the sources, not in the file: {key}")
        for key in sorted(set(committed) - set(fresh)):
            problems.append(f"{ts}: no longer in the sources: {key}")
        by_source = collections.defaultdict(set)
        for (context, source), (translation, finished) in sorted(fresh.items()):
            sources_seen.add(source)
            where = f"{ts}: {context}: {source!r}"
            for text in (source, translation):
                if OTHER_PLATFORM.search(text):
                    problems.append(f"{where}: {text!r} names the other platform "
                                    f"({OTHER_PLATFORM.search(text).group(0)!r})")
            if not finished or not translation:
                problems.append(f"{where}: not translated")
                continue
            by_source[source].add(translation)
            if CJK.search(translation):
                problems.append(f"{where}: the translation {translation!r} keeps Chinese")
            if sorted(PLACEHOLDER.findall(source)) != sorted(PLACEHOLDER.findall(translation)):
                problems.append(f"{where}: the translation {translation!r} has other placeholders")
            if source.endswith("\n") != translation.endswith("\n"):
                problems.append(f"{where}: the translation {translation!r} ends differently")
        for source, translations in sorted(by_source.items()):
            if len(translations) > 1:
                problems.append(f"{ts}: {source!r} is translated in more than one way: "
                                f"{sorted(translations)}")

    for path in sources:
        with open(path, encoding="utf-8") as file:
            for literal in cpp_literals(file.read()):
                if not CJK.search(literal) or literal in KEPT:
                    continue
                if not any(literal in source for source in sources_seen):
                    problems.append(f"{path}: {literal!r} does not go through the translation")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problems")
        return 1
    print(f"{len(sources_seen)} texts translated in {len(args.ts)} catalog(s), "
          f"{len(sources)} sources read")
    return 0


if __name__ == "__main__":
    sys.exit(main())
