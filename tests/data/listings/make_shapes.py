#!/usr/bin/env python3
"""Writes small workbooks whose sparkline extension lists are shaped against the group reader:
prefixes bound in odd places or nowhere, elements out of place, texts split by markup, entries
that are empty or spelled in another case. Each file has one worksheet, Sheet1, with a row of
numbers, and a sheet "Other Sheet"; the files are the same bytes on every run.

    make_shapes.py OUT_DIR
"""
import os
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
URI = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}"

ROOT = f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}" xmlns:mc="{MC}" mc:Ignorable="x14ac">'
ROOT_X14 = (f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}" xmlns:mc="{MC}" xmlns:x14="{X14}" '
            f'xmlns:xm="{XM}" mc:Ignorable="x14ac x14">')
DATA = ('<sheetData><row r="1">' + "".join(
    f'<c r="{c}1"><v>{i}</v></c>' for i, c in enumerate("ABCDE", 1)) + '</row></sheetData>')


def sparkline(f, sqref, x="x14", m="xm"):
    return f"<{x}:sparkline><{m}:f>{f}</{m}:f><{m}:sqref>{sqref}</{m}:sqref></{x}:sparkline>"


def group(body, attrs=""):
    return f"<x14:sparklineGroup{attrs}><x14:sparklines>{body}</x14:sparklines></x14:sparklineGroup>"


def entry(content, uri=URI, decl=f' xmlns:x14="{X14}"'):
    return f'<ext uri="{uri}"{decl}>{content}</ext>'


def container(groups):
    return f'<x14:sparklineGroups xmlns:xm="{XM}">{groups}</x14:sparklineGroups>'


ONE = sparkline("Sheet1!A1:E1", "F1")

# name -> (root start tag, extLst content)
SHAPES = {
    "plain": (ROOT, entry(container(group(ONE + sparkline("'Other Sheet'!A1:E1", "G1"))))),
    "types": (ROOT, entry(container(
        group(ONE) + group(ONE, ' type="column"') + group(ONE, ' type="stacked"') +
        group(ONE, ' type="weird"') + group(ONE, ' type=""')))),
    "root-prefixes": (ROOT_X14, f'<ext uri="{URI}">' + container(group(ONE)) + "</ext>"),
    "default-namespace": (ROOT, f'<ext uri="{URI}"><sparklineGroups xmlns="{X14}" xmlns:xm="{XM}">'
                          f'<sparklineGroup><sparklines>{sparkline("Sheet1!A1:E1", "F1", "x", "xm").replace("<x:", "<").replace("</x:", "</")}'
                          '</sparklines></sparklineGroup></sparklineGroups></ext>'),
    "undeclared-prefix": (ROOT, f'<ext uri="{URI}"><q:sparklineGroups><q:sparklineGroup><q:sparklines>'
                          f'{sparkline("Sheet1!A1:E1", "F1", "q", "z")}</q:sparklines></q:sparklineGroup>'
                          '</q:sparklineGroups></ext>'),
    "other-prefixes": (ROOT, f'<ext uri="{URI}" xmlns:a="{X14}" xmlns:b="{XM}"><a:sparklineGroups>'
                       f'<a:sparklineGroup type="column"><a:sparklines>{sparkline("Sheet1!A1:E1", "F1", "a", "b")}'
                       '</a:sparklines></a:sparklineGroup></a:sparklineGroups></ext>'),
    "stray-sparkline": (ROOT, entry(container(
        "<x14:sparklineGroup><x14:sparklines>" + ONE + "</x14:sparklines><x14:other>" +
        sparkline("Sheet1!A2:E2", "F2") + "</x14:other></x14:sparklineGroup>"))),
    "no-sparklines": (ROOT, entry(container("<x14:sparklineGroup/>" + group(ONE)))),
    "wrong-container": (ROOT, entry(f"<x14:groups>{group(ONE)}</x14:groups>")),
    "second-container": (ROOT, entry(container(group(ONE)) + container(group(sparkline("Sheet1!A2:E2", "F2"))))),
    "two-entries": (ROOT, entry(container(group(ONE))) + entry(container(group(sparkline("Sheet1!A3:E3", "F3"))))),
    "uri-case": (ROOT, entry(container(group(ONE)), uri=URI.lower())),
    "empty-entries": (ROOT, f'<ext uri="{URI}"/>' + f'<ext uri="{URI}"> \n </ext>'),
    "other-entries": (ROOT, '<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><x:y xmlns:x="urn:x"/></ext>' +
                      entry(container(group(ONE))) + '<other/>'),
    "no-sqref": (ROOT, entry(container(group(
        "<x14:sparkline><xm:f>Sheet1!A1:E1</xm:f></x14:sparkline>"
        "<x14:sparkline><xm:sqref>F2</xm:sqref></x14:sparkline><x14:sparkline/>")))),
    "split-texts": (ROOT, entry(container(group(
        "<x14:sparkline><xm:f>Sheet1!<!-- a -->A1:<?pi x?>E1</xm:f><xm:sqref><![CDATA[F]]>1</xm:sqref></x14:sparkline>"
        "<x14:sparkline><xm:f>Sheet1!A2<b>:x</b>:E2</xm:f><xm:sqref>F&#50;</xm:sqref></x14:sparkline>"
        "<x14:sparkline><xm:f>Sheet1!A3:E3</xm:f><xm:f>Sheet1!A4:E4</xm:f><xm:sqref>F3</xm:sqref></x14:sparkline>")))),
    "respellings": (ROOT, entry(container(group(
        sparkline("'Sheet1'!$A$1:$E$1", "F1") + sparkline("sheet1!a1:e1", "f1") +
        sparkline("'Other Sheet'!A1:E1", "$G$1") + sparkline("'It''s'!A1:E1", "H1") +
        sparkline("=Sheet1!A1:E1", "I1") + sparkline("Missing!A1:E1", "J1") +
        sparkline(" Sheet1!A1:E1", "K1:K2") + sparkline("[1]Sheet1!A1:E1", "L1") +
        sparkline("Sheet1!#REF!", "M1") + sparkline("My Sheet!A1:E1", "N1") +
        sparkline("Sheet1!A1:B2", "") + sparkline("", "O1") + sparkline("&quot;x&quot;!A1", "P\tQ"))))),
    "nested-depths": (ROOT, entry(container(
        "<x14:sparklineGroup><x14:sparklines><x14:wrap>" + ONE + "</x14:wrap></x14:sparklines>"
        "</x14:sparklineGroup>" + "<x14:extra>" + group(ONE) + "</x14:extra>"))),
    "group-attributes": (ROOT, entry(container(group(ONE, ' xmlns:x14ac="urn:ac" x14ac:dummy="1" type="column" '
                                                            'displayEmptyCellsAs="gap" markers="1"')))),
}

CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                 '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                 '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                 '</Types>')
RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>')
WORKBOOK = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Other Sheet" sheetId="2" r:id="rId2"/>'
            '</sheets></workbook>')
WORKBOOK_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                 '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>'
                 '</Relationships>')


def write(path, root, ext_list):
    sheet = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n{root}{DATA}<extLst>{ext_list}</extLst></worksheet>'
    other = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{MAIN}">{DATA}</worksheet>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
                           ("xl/workbook.xml", WORKBOOK), ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
                           ("xl/worksheets/sheet1.xml", sheet), ("xl/worksheets/sheet2.xml", other)]:
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (root, ext_list) in SHAPES.items():
        write(os.path.join(out, name + ".xlsx"), root, ext_list)


if __name__ == "__main__":
    main()
