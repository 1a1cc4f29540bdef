#!/usr/bin/python3
"""Workbooks for the application tests, made and read with Python's own zip and openpyxl.

  workbook_tools.py people PATH      two sheets of names, numbers, a formula and a bold header
  workbook_tools.py bomb PATH        one sheet inflating to 1.2 GiB of spaces (about 1 MB on disk)
  workbook_tools.py rows PATH N      one sheet of N rows
  workbook_tools.py sheets PATH NAME...  one small sheet per name (written by openpyxl)
  workbook_tools.py facts PATH       what openpyxl reads of the chart-and-table workbook, as JSON
  workbook_tools.py styles PATH SHEET CELL...  each cell's bold and fill colour, as JSON
  workbook_tools.py table PATH       a small table: a header, three rows and a formula column
  workbook_tools.py cells PATH SHEET RANGE  each cell's value (a formula as its text), bold and fill colour, as JSON
  workbook_tools.py comments PATH SHEET  each commented cell's value and comment text, as JSON
  workbook_tools.py prefixed PATH    sheet "Budget 2024" whose relationship attribute has the prefix "rel"
  workbook_tools.py values PATH SHEET CELL...  each cell's value as openpyxl reads it, as JSON
"""
import json
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def skeleton(z):
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')


def sheet(path, pieces):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        skeleton(z)
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            for piece in pieces:
                f.write(piece)
            f.write(b"</sheetData></worksheet>")


def bomb(path):
    mib = b" " * (1024 * 1024)
    sheet(path, (mib for _ in range(1229)))


def rows(path, n):
    def pieces():
        for start in range(1, n + 1, 10000):
            yield "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(start, min(n, start + 9999) + 1)).encode()
    sheet(path, pieces())


def sheets(path, names):
    import openpyxl

    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for i, name in enumerate(names):
        ws = wb.create_sheet(name)
        for r in range(1, 6):
            ws.cell(row=r, column=1, value=f"{name} {r}")
            ws.cell(row=r, column=2, value=(i + 1) * r)
    wb.save(path)


def people(path):
    import openpyxl
    from openpyxl.styles import Font

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "People"
    ws.append(["Name", "Age", "Twice"])
    for cell in ws[1]:
        cell.font = Font(bold=True)
    for row, (name, age) in enumerate([("Ada", 36), ("Grace", 85), ("Linus", 54)], start=2):
        ws.append([name, age, f"=B{row}*2"])
    wb.create_sheet("Notes")["A1"] = "written by openpyxl"
    wb.save(path)


def prefixed(path):
    types = "http://schemas.openxmlformats.org/package/2006/content-types"
    sheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
    book_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", f'<?xml version="1.0"?><Types xmlns="{types}">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   f'<Override PartName="/xl/workbook.xml" ContentType="{book_type}"/>'
                   f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{sheet_type}"/></Types>')
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:rel="{REL}"><sheets>'
                   '<sheet name="Budget 2024" sheetId="1" rel:id="rId2"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId2" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData>'
                   '<row r="1"><c r="A1" t="inlineStr"><is><t>Rent</t></is></c><c r="B1"><v>1200</v></c></row>'
                   '<row r="2"><c r="A2" t="inlineStr"><is><t>Food</t></is></c><c r="B2"><v>300</v></c></row>'
                   '</sheetData></worksheet>')


def values(path, sheet_name, cells):
    import openpyxl

    ws = openpyxl.load_workbook(path)[sheet_name]
    print(json.dumps({cell: ws[cell].value for cell in cells}, sort_keys=True))


def facts(path):
    import openpyxl

    wb = openpyxl.load_workbook(path)
    ws = wb["Data"]
    cached = openpyxl.load_workbook(path, data_only=True)["Data"]
    print(json.dumps({
        "qty": ws["B2"].value,
        "total": ws["D2"].value,
        "sum": ws["G1"].value,
        "sumCached": cached["G1"].value,
        "charts": len(ws._charts),
        "tables": {name: ws.tables[name].ref for name in ws.tables.keys()},
        "fullCalcOnLoad": bool(wb.calculation.fullCalcOnLoad),
    }, sort_keys=True))


def table(path):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Stock"
    ws.append(["Item", "Qty", "Twice"])
    for row, (item, qty) in enumerate([("Pens", 4), ("Paper", 5), ("Tape", 2)], start=2):
        ws.append([item, qty, f"=B{row}*2"])
    wb.save(path)


def fill_colour(cell):
    fill = cell.fill
    if fill is not None and fill.fill_type == "solid" and fill.fgColor is not None and fill.fgColor.rgb:
        return "#" + str(fill.fgColor.rgb)[-6:].lower()
    return None


def styles(path, sheet_name, cells):
    import openpyxl

    ws = openpyxl.load_workbook(path)[sheet_name]
    out = {}
    for ref in cells:
        cell = ws[ref]
        out[ref] = {"bold": bool(cell.font and cell.font.b), "background": fill_colour(cell)}
    print(json.dumps(out, sort_keys=True))


def cells(path, sheet_name, area):
    import openpyxl

    ws = openpyxl.load_workbook(path)[sheet_name]
    out = {}
    for row in ws[area]:
        for cell in row:
            out[cell.coordinate] = {"value": cell.value, "bold": bool(cell.font and cell.font.b), "background": fill_colour(cell)}
    print(json.dumps(out, sort_keys=True))


def comments(path, sheet_name):
    import openpyxl

    ws = openpyxl.load_workbook(path)[sheet_name]
    print(json.dumps({cell.coordinate: {"value": cell.value, "comment": cell.comment.text}
                      for row in ws.iter_rows() for cell in row if cell.comment}, sort_keys=True))


if __name__ == "__main__":
    command, path = sys.argv[1], sys.argv[2]
    if command == "bomb":
        bomb(path)
    elif command == "rows":
        rows(path, int(sys.argv[3]))
    elif command == "sheets":
        sheets(path, sys.argv[3:])
    elif command == "people":
        people(path)
    elif command == "comments":
        comments(path, sys.argv[3])
    elif command == "prefixed":
        prefixed(path)
    elif command == "values":
        values(path, sys.argv[3], sys.argv[4:])
    elif command == "styles":
        styles(path, sys.argv[3], sys.argv[4:])
    elif command == "table":
        table(path)
    elif command == "cells":
        cells(path, sys.argv[3], sys.argv[4])
    else:
        facts(path)
