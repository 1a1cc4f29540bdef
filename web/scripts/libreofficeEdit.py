"""Makes one edit on a workbook with LibreOffice and stores the result as .xlsx.

Usage: python3 libreofficeEdit.py PIPE INPUT EDIT OUTPUT
EDIT: insert-row (one row before row 2 of the first sheet), delete-column
(column B of the first sheet), rename (the first sheet to the corpus script's name).
A soffice must be listening on the pipe (--accept=pipe,name=PIPE;urp;).
"""
import sys

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    pipe, source, edit, target = sys.argv[1:5]
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        print("not loaded", file=sys.stderr)
        sys.exit(2)
    try:
        sheet = doc.Sheets.getByIndex(0)
        if edit == "insert-row":
            sheet.Rows.insertByIndex(1, 1)
        elif edit == "delete-column":
            sheet.Columns.removeByIndex(1, 1)
        elif edit == "rename":
            sheet.Name = sys.argv[5]
        doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "Calc MS Excel 2007 XML"),))
    finally:
        doc.close(True)


main()
