#!/usr/bin/env python3
"""unicode_ranges.py DerivedCoreProperties.txt PROPERTY OUTPUT

Writes the code point ranges that hold PROPERTY as "{first, last}," lines, sorted, adjacent
ranges merged, for a binary search."""
import os
import re
import sys

source, prop, output = sys.argv[1:4]
ranges = []
version = ""
with open(source, encoding="utf-8") as f:
    for line in f:
        if not version and line.startswith("#"):
            version = line[1:].strip()
        m = re.match(r"^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+)", line)
        if m and m.group(3) == prop:
            first = int(m.group(1), 16)
            ranges.append((first, int(m.group(2), 16) if m.group(2) else first))
ranges.sort()
merged = []
for first, last in ranges:
    if merged and first <= merged[-1][1] + 1:
        merged[-1][1] = max(merged[-1][1], last)
    else:
        merged.append([first, last])
if not merged:
    sys.exit(f"{source}: no code point has {prop}")
tmp = output + ".tmp"
with open(tmp, "w", encoding="utf-8") as out:
    out.write(f"// Generated from {version}: the {prop} property.\n")
    for first, last in merged:
        out.write(f"{{0x{first:04X}, 0x{last:04X}}},\n")
os.replace(tmp, output)
