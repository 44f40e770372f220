#!/usr/bin/env python3
"""Writes text/charset_lists.cpp: the three compact lists the code tables are
built from.

Inputs
  * GBK <-> Unicode: the double-byte part of code page 936 as Python's own
    `cp936` codec decodes it (every code that decodes to one character, none of
    which lies in the private-use area), plus the 83 private-use codes that the
    Windows code page also maps: A8BC -> U+E7C7, A8BF -> U+E7C8 and the run
    FE50..FEA0 -> U+E815..U+E865.
  * Fold pairs: the Unicode Character Database's Unihan variants file
    (Debian package unicode-data: /usr/share/unicode/Unihan_Variants.txt.bz2).

Output
  * gbk_unicode_pairs / gbk_unicode_ranges: the mapping sorted by GBK code.
    Every maximal run of two or more consecutive codes (within one lead byte)
    whose code points are consecutive too is a range (first, last, first code
    point); every other code is a pair (code, code point).
  * gbk_fold_pairs: (variant form, standard form), both mapped GBK codes,
    sorted by first code, first codes distinct, see fold_pairs() for the rule.

Standard library only; the build never runs this, its output is committed.
Usage: tools/gen_charset_lists.py [--unihan FILE] [--output FILE]
"""

import argparse
import bz2
import os
import re
import sys

GENERATOR = "tools/gen_charset_lists.py"
DEFAULT_UNIHAN = "/usr/share/unicode/Unihan_Variants.txt.bz2"

# Private-use codes of code page 936 that Python's codec leaves out.
PRIVATE_USE = [(0xA8BC, 0xE7C7), (0xA8BF, 0xE7C8)] + [
    (0xFE50 + i, 0xE815 + i) for i in range(0xFEA0 - 0xFE50 + 1)
]

# Check points every regeneration must reproduce.
MAPPING_CHECKS = {
    0xA1A1: 0x3000, 0xA1A2: 0x3001, 0xA1A4: 0x00B7, 0xA1AA: 0x2014,
    0xA3A1: 0xFF01, 0xA3A4: 0xFFE5, 0xA3FE: 0xFFE3, 0xA8BB: 0x0251,
    0x8140: 0x4E02, 0xB0A1: 0x554A, 0xFE4F: 0xFA29, 0xA8BC: 0xE7C7,
    0xA8BF: 0xE7C8, 0xFE50: 0xE815, 0xFE7F: 0xE844, 0xFE80: 0xE845,
    0xFEA0: 0xE865,
}
FOLD_CHECKS = {
    0x8147: 0xB6AA, 0x814B: 0xB2A2, 0x8179: 0xC2D2,
    0x81ED: 0xC0B4, 0xEE5E: 0xCDB7, 0xD494: 0xCFEA,
}


def fail(message):
    sys.exit("gen_charset_lists: " + message)


def in_gb2312_block(code):
    return 0xA1 <= code >> 8 <= 0xF7 and (code & 0xFF) >= 0xA1


def is_private_use(cp):
    return 0xE000 <= cp <= 0xF8FF


def gbk_mapping():
    """GBK code -> code point for every mapped double-byte code."""
    mapping = {}
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            try:
                text = bytes((lead, trail)).decode("cp936")
            except UnicodeDecodeError:
                continue
            if len(text) != 1:
                continue
            cp = ord(text)
            if cp < 0x80 or cp > 0xFFFF or is_private_use(cp):
                continue
            mapping[(lead << 8) | trail] = cp
    if len(mapping) != 21791:
        fail("cp936 gives %d double-byte codes outside the private-use area, "
             "expected 21791" % len(mapping))
    for code, cp in PRIVATE_USE:
        if code in mapping:
            fail("private-use code %04X is already mapped" % code)
        mapping[code] = cp
    if len(set(mapping.values())) != len(mapping):
        fail("two GBK codes share a code point")
    for code, cp in MAPPING_CHECKS.items():
        if mapping.get(code) != cp:
            fail("check point %04X -> U+%04X does not hold" % (code, cp))
    return mapping


def split_pairs_ranges(mapping):
    codes = sorted(mapping)
    pairs, ranges = [], []
    i = 0
    while i < len(codes):
        j = i
        while (j + 1 < len(codes) and codes[j + 1] == codes[j] + 1
               and codes[j + 1] >> 8 == codes[i] >> 8
               and mapping[codes[j + 1]] == mapping[codes[j]] + 1):
            j += 1
        if j > i:
            ranges.append((codes[i], codes[j], mapping[codes[i]]))
        else:
            pairs.append((codes[i], mapping[codes[i]]))
        i = j + 1
    return pairs, ranges


def read_unihan(path):
    """Returns (variants, unicode_version): variants[field][cp] = [cp, ...]."""
    opener = bz2.open if path.endswith(".bz2") else open
    variants = {}
    version = "unknown"
    with opener(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                m = re.match(r"#\s*Unicode version:\s*(\S+)", line)
                if m:
                    version = m.group(1)
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3:
                continue
            cp = int(fields[0][2:], 16)
            values = [int(v.split("<")[0][2:], 16) for v in fields[2].split()]
            variants.setdefault(fields[1], {})[cp] = values
    if "kSimplifiedVariant" not in variants:
        fail("%s holds no kSimplifiedVariant data" % path)
    return variants, version


def fold_pairs(mapping, variants):
    """The fold list: variant and traditional forms onto standard forms.

    1. kSimplifiedVariant: a character folds onto its first listed simplified
       form that GBK holds, unless it is listed as a simplified form of
       itself (such characters stay as they are in some of their senses).
    2. kZVariant, then kSemanticVariant: a character outside the GB2312 block
       that is neither a traditional nor a simplified form, and has exactly
       one variant of that kind inside the GB2312 block, folds onto it: the
       variant forms that GB2312 left out go to the form it kept.
    3. A fold whose target folds again (outside the GB2312 block, where the
       table builders apply it) is followed to its end.
    """
    to_gbk = {cp: code for code, cp in mapping.items()}
    simplified = variants.get("kSimplifiedVariant", {})
    traditional = variants.get("kTraditionalVariant", {})
    fold = {}
    for cp, targets in simplified.items():
        if cp not in to_gbk or cp in targets:
            continue
        mapped = [t for t in targets if t in to_gbk]
        if mapped:
            fold[to_gbk[cp]] = to_gbk[mapped[0]]
    for kind in ("kZVariant", "kSemanticVariant"):
        for cp, targets in variants.get(kind, {}).items():
            code = to_gbk.get(cp)
            if code is None or code in fold or in_gb2312_block(code):
                continue
            if cp in simplified or cp in traditional:
                continue
            inside = sorted({to_gbk[t] for t in targets
                             if t in to_gbk and in_gb2312_block(to_gbk[t])})
            if len(inside) == 1:
                fold[code] = inside[0]
    for code in list(fold):
        seen = {code}
        target = fold[code]
        while (target in fold and not in_gb2312_block(target)
               and fold[target] not in seen):
            seen.add(target)
            target = fold[target]
        fold[code] = target
    pairs = sorted((a, b) for a, b in fold.items() if a != b)
    for a, b in FOLD_CHECKS.items():
        if (a, b) not in pairs:
            fail("fold row %04X -> %04X does not hold" % (a, b))
    if not any(in_gb2312_block(a) for a, _ in pairs):
        fail("no fold pair starts inside the GB2312 block")
    return pairs


def format_list(name, records, comment):
    values = [v for record in records for v in record]
    per_line = 12 if len(records[0]) == 2 else 9
    lines = ["// " + comment,
             "const std::uint16_t %s[] = {" % name]
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join("0x%04X" % v for v in chunk) + ",")
    lines.append("};")
    lines.append("const unsigned %s_count = %d;" % (name, len(values)))
    lines.append("static_assert(sizeof(%s) / sizeof(%s[0]) == %d);"
                 % (name, name, len(values)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unihan", default=DEFAULT_UNIHAN)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--output", default=os.path.normpath(os.path.join(
        here, "..", "text", "charset_lists.cpp")))
    args = parser.parse_args()

    mapping = gbk_mapping()
    pairs, ranges = split_pairs_ranges(mapping)
    variants, version = read_unihan(args.unihan)
    folds = fold_pairs(mapping, variants)

    header = ("// generated by %s from Python's cp936 codec and "
              "Unihan_Variants.txt (Unicode %s), do not edit" % (GENERATOR, version))
    body = [
        header,
        "//",
        "// The compact lists that charset_init expands into the code tables:",
        "// %d GBK codes mapped as %d single pairs and %d ranges, and %d fold pairs."
        % (len(mapping), len(pairs), len(ranges), len(folds)),
        '#include "tavrik/text/charset.hpp"',
        "",
        "namespace tavrik {",
        "",
        format_list("gbk_fold_pairs", folds,
                    "(variant or traditional form, standard form), by first code"),
        "",
        format_list("gbk_unicode_pairs", pairs,
                    "(GBK code, code point) for codes outside every range"),
        "",
        format_list("gbk_unicode_ranges", ranges,
                    "(first GBK code, last GBK code, code point of the first code)"),
        "",
        "}  // namespace tavrik",
        "",
    ]
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(body))
    print("gen_charset_lists: %d codes, %d pairs, %d ranges, %d fold pairs -> %s"
          % (len(mapping), len(pairs), len(ranges), len(folds), args.output))


if __name__ == "__main__":
    main()
