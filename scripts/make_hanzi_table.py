#!/usr/bin/env python3
"""Makes core/HanziFrequency.inc: how common each Chinese character is in Simplified and in
Traditional text, for telling real Chinese from bytes of another encoding read as Chinese.

Source: the word list of Debian's python3-jieba (a word, its frequency in a large Simplified
corpus, its part of speech on each line). A character's count is the sum of the frequencies of
the words it occurs in. The Traditional counts come from the same words turned Traditional by
Debian's opencc, once with the standard forms (s2t) and once with Taiwan's (s2tw), summed.

Each character's score is -10 * log10(its share of all characters), rounded, 1..250; a
character outside the table is rarer than any in it. Characters rarer than one in 10^8 are left
out. Run it again only to change the table; the build uses the committed file.

    python3 scripts/make_hanzi_table.py > core/HanziFrequency.inc
"""

import math
import os
import subprocess
import sys
import tempfile
from collections import Counter

JIEBA = "/usr/lib/python3/dist-packages/jieba/dict.txt"
RAREST = 1e-8


def is_han(c):
    cp = ord(c)
    return 0x3400 <= cp <= 0x9FFF or 0xF900 <= cp <= 0xFAFF or 0x20000 <= cp <= 0x3FFFF


def count(words, freqs):
    counts = Counter()
    for word, freq in zip(words, freqs):
        for c in word:
            if is_han(c):
                counts[c] += freq
    return counts


def convert(words, config):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.txt")
        dst = os.path.join(tmp, "out.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write("\n".join(words) + "\n")
        subprocess.run(["opencc", "-c", config, "-i", src, "-o", dst], check=True)
        with open(dst, encoding="utf-8") as f:
            out = f.read().split("\n")[: len(words)]
    if len(out) != len(words):
        sys.exit("opencc changed the number of lines")
    return out


def scores(counts):
    total = sum(counts.values())
    out = {}
    for c, n in counts.items():
        share = n / total
        if share >= RAREST:
            out[c] = max(1, min(250, round(-10 * math.log10(share))))
    return out


def main():
    words, freqs = [], []
    with open(JIEBA, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[1].isdigit():
                words.append(parts[0])
                freqs.append(int(parts[1]))
    simplified = scores(count(words, freqs))
    traditional = count(convert(words, "s2t.json"), freqs)
    traditional.update(count(convert(words, "s2tw.json"), freqs))
    traditional = scores(traditional)
    print("// Made by scripts/make_hanzi_table.py from python3-jieba's word list and opencc; do not")
    print("// edit. {code point, Simplified score, Traditional score}: -10 * log10 of the")
    print("// character's share of the text, 255 where the script's text lacks it.")
    for c in sorted(set(simplified) | set(traditional)):
        print(f"{{0x{ord(c):X}, {simplified.get(c, 255)}, {traditional.get(c, 255)}}},")


if __name__ == "__main__":
    main()
