#!/usr/bin/env python3
"""Writes unicode_tables.inc, the Unicode tables the launcher carries in place of a Unicode library:
the full upper-case mapping of the root locale and the White_Space property.

Its input is the Unicode Character Database as Debian's unicode-data package installs it in
/usr/share/unicode: UnicodeData.txt (simple mappings), SpecialCasing.txt (the mappings to several
code points, such as U+00DF to "SS") and PropList.txt (White_Space). Debian 12 ships unicode-data
15.0.0-1, that is Unicode 15.0.0, the version ICU 72 implements; the tests hold the table equal to
ICU's mapping code point by code point, so moving to another Unicode version is a deliberate step:
change UNICODE_VERSION below, run this script, commit its output.

  unicode_tables_gen.py [--ucd DIR] --out FILE    write the table
  unicode_tables_gen.py [--ucd DIR] --check FILE  exit 1 when FILE is not what --out would write
"""
import argparse
import difflib
import os
import re
import sys

UNICODE_VERSION = "15.0.0"
DEBIAN_PACKAGE = "unicode-data 15.0.0-1"


def fail(text):
    print(f"unicode_tables_gen.py: {text}", file=sys.stderr)
    sys.exit(1)


def read_lines(ucd, name):
    path = os.path.join(ucd, name)
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError as e:
        fail(f"{path}: {e.strerror} (install Debian's unicode-data package)")


def check_version(lines, name):
    """The files with a header name their version in their first line ("# PropList-15.0.0.txt")."""
    stem = name.removesuffix(".txt")
    match = re.match(rf"# {stem}-(\d+\.\d+\.\d+)\.txt", lines[0]) if lines else None
    if not match:
        fail(f"{name} names no version in its first line")
    if match.group(1) != UNICODE_VERSION:
        fail(f"{name} is Unicode {match.group(1)}, this table is {UNICODE_VERSION}: "
             "change UNICODE_VERSION on purpose, and check the tests against ICU")


def data_fields(line):
    """The semicolon-separated fields of a data line without its comment, or None for comments."""
    line = line.split("#", 1)[0].strip()
    return [field.strip() for field in line.split(";")] if line else None


def code_points(field):
    return [int(text, 16) for text in field.split()]


def simple_upper(lines):
    mapping = {}
    for line in lines:
        fields = line.split(";")
        if fields[12]:
            mapping[int(fields[0], 16)] = int(fields[12], 16)
    return mapping


def unconditional_special_upper(lines):
    """SpecialCasing's entries without a condition. The conditional ones are either for lower
    case only (Final_Sigma) or for particular languages (lt, tr, az), none of which is the root
    locale's mapping."""
    mapping = {}
    for line in lines:
        fields = data_fields(line)
        if fields is None:
            continue
        # code; lower; title; upper; [conditions;]
        if len(fields) != 5 and len(fields) != 6:
            fail(f"SpecialCasing.txt: unexpected line {line!r}")
        if len(fields) == 6 and fields[4]:
            continue
        mapping[int(fields[0], 16)] = code_points(fields[3])
    return mapping


def white_space(lines):
    ranges = []
    for line in lines:
        fields = data_fields(line)
        if fields is None or fields[1] != "White_Space":
            continue
        bounds = fields[0].split("..")
        first = int(bounds[0], 16)
        last = int(bounds[-1], 16)
        if ranges and ranges[-1][1] + 1 == first:
            ranges[-1] = (ranges[-1][0], last)
        else:
            ranges.append((first, last))
    return sorted(ranges)


def runs_of(single):
    """Sorted, disjoint runs (first, last, delta, step): the code points first, first + step, ...,
    last map to themselves plus delta, and no other code point between first and last maps in
    this run. Most of the table is letters alternating upper and lower case (step 2) or whole
    alphabets (step 1)."""
    runs = []
    for c in sorted(single):
        delta = single[c] - c
        if runs:
            first, last, run_delta, step = runs[-1]
            if run_delta == delta:
                if first == last and c - last in (1, 2):
                    runs[-1] = (first, c, delta, c - last)
                    continue
                if c - last == step:
                    runs[-1] = (first, c, delta, step)
                    continue
        runs.append((c, c, delta, 1))
    return runs


def generate(ucd):
    unicode_data = read_lines(ucd, "UnicodeData.txt")
    special_casing = read_lines(ucd, "SpecialCasing.txt")
    prop_list = read_lines(ucd, "PropList.txt")
    check_version(special_casing, "SpecialCasing.txt")
    check_version(prop_list, "PropList.txt")

    full = {c: [u] for c, u in simple_upper(unicode_data).items()}
    full.update(unconditional_special_upper(special_casing))
    single = {c: u[0] for c, u in full.items() if len(u) == 1 and u[0] != c}
    several = {c: u for c, u in full.items() if len(u) > 1}
    if max(len(u) for u in several.values()) > 3:
        fail("a special casing longer than three code points: widen UpperSpecial")
    runs = runs_of(single)
    spaces = white_space(prop_list)

    out = [
        f"// Generated by src/game/unicode_tables_gen.py from the Unicode Character Database "
        f"{UNICODE_VERSION}",
        f"// (Debian's {DEBIAN_PACKAGE}: UnicodeData.txt, SpecialCasing.txt, PropList.txt). "
        "Do not edit;",
        "// run the script instead. Included by unicode.cpp only.",
        "",
        f'constexpr std::string_view UNICODE_TABLE_VERSION = "{UNICODE_VERSION}";',
        "",
        f"// The upper-case mappings to one code point: {len(single)} code points in "
        f"{len(runs)} runs.",
        "constexpr UpperRun UPPER_RUNS[] = {",
    ]
    out += [f"    {{0x{f:04X}, 0x{l:04X}, {d}, {s}}}," for f, l, d, s in runs]
    out += [
        "};",
        "",
        "// The upper-case mappings to several code points (SpecialCasing.txt's unconditional "
        "entries).",
        "constexpr UpperSpecial UPPER_SPECIALS[] = {",
    ]
    for c in sorted(several):
        u = several[c] + [0] * (3 - len(several[c]))
        out.append(f"    {{0x{c:04X}, {{{', '.join(f'0x{x:04X}' for x in u)}}}}},")
    out += [
        "};",
        "",
        "// The code points with the White_Space property.",
        "constexpr CodePointRange WHITE_SPACE[] = {",
    ]
    out += [f"    {{0x{f:04X}, 0x{l:04X}}}," for f, l in spaces]
    out += ["};", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ucd", default="/usr/share/unicode",
                        help="the folder holding the Unicode Character Database files")
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--out", help="write the table to this file")
    action.add_argument("--check", help="compare this file with the table")
    args = parser.parse_args()
    text = generate(args.ucd)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
        return
    try:
        with open(args.check, encoding="utf-8") as f:
            committed = f.read()
    except OSError as e:
        fail(f"{args.check}: {e.strerror}")
    if committed != text:
        diff = difflib.unified_diff(committed.splitlines(), text.splitlines(),
                                    args.check, f"made from {args.ucd}", lineterm="", n=1)
        print("\n".join(list(diff)[:40]))
        fail(f"{args.check} is not what the script makes from {args.ucd}: "
             f"run it with --out {args.check}")
    print(f"{args.check} matches {args.ucd}")


if __name__ == "__main__":
    main()
