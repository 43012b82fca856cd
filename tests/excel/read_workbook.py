#!/usr/bin/env python3
"""Reads a saved workbook independently of the program: LibreOffice converts
it to OpenDocument (a headless soffice with a profile of its own), and the
document's XML is read here with the standard library.

    read_workbook.py <workbook> <out.json>

out.json holds, for every sheet, its non-empty cells as [row, column, text,
number or null, formula or null] (1-based); the workbook's names as
{name: [first row, first column, last row, last column]}; and each chart's
data range as such a box (the union of the ranges the chart reads).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "chart": "urn:oasis:names:tc:opendocument:xmlns:chart:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - ord("A") + 1
    return n


REFERENCE = re.compile(r"\$?([A-Z]+)\$?([0-9]+)")


def box_of(addresses):
    """The bounding box of cell addresses such as "OUTPUT.BJ74:OUTPUT.BN75"."""
    rows, cols = [], []
    for sheet_cell in re.findall(r"[^ :]+", addresses or ""):
        m = REFERENCE.search(sheet_cell.split(".")[-1])
        if m:
            cols.append(column_number(m.group(1)))
            rows.append(int(m.group(2)))
    if not rows:
        return None
    return [min(rows), min(cols), max(rows), max(cols)]


def cell_text(cell):
    return "\n".join("".join(p.itertext()) for p in cell.findall(q("text", "p")))


def read_sheet(table):
    cells = []
    row = 0
    for element in table.iter():
        if element.tag != q("table", "table-row"):
            continue
        repeat_rows = int(element.get(q("table", "number-rows-repeated"), "1"))
        row_cells = []
        col = 0
        for cell in element:
            if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
                continue
            repeat = int(cell.get(q("table", "number-columns-repeated"), "1"))
            text = cell_text(cell)
            value = cell.get(q("office", "value"))
            formula = cell.get(q("table", "formula"))
            if text or value is not None or formula:
                number = float(value) if value is not None else None
                for k in range(repeat):
                    row_cells.append([col + 1 + k, text, number, formula])
            col += repeat
        if row_cells:
            for k in range(repeat_rows):
                for c in row_cells:
                    cells.append([row + 1 + k] + c)
        row += repeat_rows
    return cells


def main():
    source, target = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velq-read-")
    try:
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                        "--convert-to", "ods", "--outdir", work, source],
                       check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ods = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".ods")
        with zipfile.ZipFile(ods) as archive:
            root = ET.fromstring(archive.read("content.xml"))
            sheets, names, charts = {}, {}, []
            for table in root.iter(q("table", "table")):
                sheets[table.get(q("table", "name"))] = read_sheet(table)
            for named in root.iter(q("table", "named-range")):
                names[named.get(q("table", "name"))] = box_of(named.get(q("table", "cell-range-address")))
            for frame in root.iter(q("draw", "frame")):
                obj = frame.find(q("draw", "object"))
                if obj is None:
                    continue
                box = box_of(obj.get(q("draw", "notify-on-update-of-ranges")))
                if box is None:
                    # The chart's own document names its plot area.
                    href = obj.get(q("xlink", "href"), "").lstrip("./")
                    chart = ET.fromstring(archive.read(href + "/content.xml"))
                    for area in chart.iter(q("chart", "plot-area")):
                        box = box_of(area.get(q("table", "cell-range-address")))
                charts.append(box)
        with open(target, "w") as out:
            json.dump({"sheets": sheets, "names": names, "charts": charts}, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
