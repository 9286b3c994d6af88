"""Peer: the SECClasS table conversion a user would script with openpyxl.

Usage: python3 openpyxl_secclass.py WORKBOOK.xlsx OUT.xml
Reads the thirteen table sheets (row 1 table code and title, row 2 the Código/Título/Nível
header, items from row 3), builds the code tree by the "_" separators and writes Archicad
classification XML with two-space indentation, tables in the classification's order and
children in natural order.
"""
import re
import sys
import unicodedata
from xml.sax.saxutils import escape

import openpyxl

TABLES = ["Co", "En", "Ac", "SL", "EF", "Ss", "Pr", "Ma", "FI", "PM", "Ro", "TE", "Zz"]
PREFIXES = tuple(t + "-" for t in TABLES)
CODE_RE = re.compile(r"^[A-Za-z0-9_]+$")
HEADER_WORDS = {"código", "codigo", "code", "id", "nan"}
ESCAPES = {"'": "&apos;", '"': "&quot;"}


def norm(text):
    text = unicodedata.normalize("NFKD", text.lower())
    return "".join(c for c in text if c.isalnum())


def cell(row, i):
    if i >= len(row) or row[i] is None:
        return ""
    v = row[i]
    if isinstance(v, float) and v.is_integer():
        v = int(v)
    return str(v).strip()


def natural_key(code):
    return [(0, int(p), len(p)) if p.isdigit() else (1, p, 0) for p in re.split(r"(\d+)", code) if p]


def convert(path):
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    nodes = {}  # code -> [title, description, children set]

    def get(code):
        n = nodes.get(code)
        if n is None:
            n = nodes[code] = [None, "", set()]
        return n

    for ws in wb.worksheets:
        if not ws.title.startswith(PREFIXES):
            continue
        rows = list(ws.iter_rows(values_only=True))
        if len(rows) <= 2:
            continue
        first = rows[0]
        table = cell(first, 0) or ws.title.split("-", 1)[0]
        head = cell(first, 1) or ws.title.split("-", 1)[-1]
        title, _, desc = head.partition(" - ")
        node = get(table)
        if node[0] is None:
            node[0] = title.strip()
        if not node[1]:
            node[1] = desc.strip()
        header = [norm(str(v)) if v is not None else "" for v in rows[1]]
        ci = next(i for i, h in enumerate(header) if h in ("codigo", "code"))
        ti = next(i for i, h in enumerate(header) if h in ("titulo", "title", "nome", "name"))
        seen = set()
        for row in rows[2:]:
            code = cell(row, ci)
            if not code or code.lower() in HEADER_WORDS:
                continue
            if not CODE_RE.match(code) or code in seen:
                raise SystemExit(f"{ws.title}: bad or duplicate code {code!r}")
            seen.add(code)
            parts = [p for p in code.split("_") if p]
            for k in range(1, len(parts) + 1):
                get("_".join(parts[:k]))
            t = cell(row, ti)
            if code in nodes and t:
                nodes[code][0] = t
            parent, sep, _ = code.rpartition("_")
            if sep and parent in nodes:
                nodes[parent][2].add(code)
    wb.close()
    return nodes


def esc(text):
    return escape(text, ESCAPES)


def write(nodes, out):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<BuildingInformation>",
             "  <Classification>", "    <System>",
             "      <Name>SECClasS</Name>", "      <EditionVersion>2.0</EditionVersion>",
             "      <EditionDate>", "        <Year>2025</Year>", "        <Month>07</Month>",
             "        <Day>01</Day>", "      </EditionDate>",
             "      <Description>SECClasS V2</Description>",
             "      <Source>secclass.pt</Source>", "      <Items>"]

    def item(code, depth, path):
        pad = "  " * depth
        n = nodes[code]
        lines.append(pad + "<Item>")
        lines.append(f"{pad}  <ID>{esc(code)}</ID>")
        lines.append(f"{pad}  <Name>{esc(n[0] if n[0] is not None else code)}</Name>")
        lines.append(f"{pad}  <Description>{esc(n[1])}</Description>")
        if n[2]:
            lines.append(pad + "  <Children>")
            for child in sorted(n[2], key=natural_key):
                if child in nodes and child not in path:
                    item(child, depth + 2, path | {child})
            lines.append(pad + "  </Children>")
        lines.append(pad + "</Item>")

    rank = {t: i for i, t in enumerate(TABLES)}
    tops = [c for c in nodes if "_" not in c and "." not in c]
    for code in sorted(tops, key=lambda c: (rank.get(c, len(TABLES)), natural_key(c))):
        item(code, 4, {code})
    lines += ["      </Items>", "    </System>", "  </Classification>", "</BuildingInformation>"]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


def main():
    sys.setrecursionlimit(10000)
    write(convert(sys.argv[1]), sys.argv[2])


if __name__ == "__main__":
    main()
