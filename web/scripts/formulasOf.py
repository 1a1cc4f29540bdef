"""Prints the formulas of every sheet of workbooks as JSON, as openpyxl reads them.

Usage: python3 formulasOf.py FILE...  ->  one line per file: {"ok": true, "formulas": {"Sheet!A1": "=..."}}
or {"ok": false, "error": "..."} when openpyxl cannot read the file.
"""
import json
import sys

import openpyxl

for path in sys.argv[1:]:
    try:
        wb = openpyxl.load_workbook(path)
        formulas = {}
        for ws in wb.worksheets:
            for row in ws.iter_rows():
                for cell in row:
                    v = cell.value
                    if isinstance(v, str) and v.startswith("="):
                        formulas[f"{ws.title}!{cell.coordinate}"] = v
                    elif v is not None and type(v).__name__ == "ArrayFormula":
                        formulas[f"{ws.title}!{cell.coordinate}"] = v.text
        print(json.dumps({"ok": True, "sheets": wb.sheetnames, "formulas": formulas}))
    except Exception as e:  # a reader's failure is what is being measured
        print(json.dumps({"ok": False, "error": f"{type(e).__name__}: {e}"[:300]}))
    sys.stdout.flush()
