#!/usr/bin/python3
"""Measures how far a reader walks through src/ to follow a save, and a sheet name.

    scripts/walks.py [SOURCE_DIR [BUILD_DIR]]

builds the tool from SOURCE_DIR (default: this checkout) into BUILD_DIR (default:
build/walks under it) with every function of src/ instrumented, runs it once on a copy of
examples/sales.xlsx and once on a generated workbook whose sheet is large enough to be spliced,
and prints each walk with its figures.

The walk of an operation is the list of the functions of src/ it calls, each at its first
call, in the order of the calls. Left out are what a reader passes over: constructors,
destructors, operators and lambdas, the functions of an anonymous namespace or of a class's
private State (they stay in their file), and src/base/ (the helpers of every layer).
- The save's walk: the walk under saveWorkbook.
- The sheet name's walk: the walk of a whole run, kept to the functions the sheet name is
  passed to (NAME_FUNCTIONS; update it when one of them is renamed).
A stay is a run of consecutive functions of the walk in one file; a room is a file; a climb
back up is a stay in a room the walk had already left.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

NAME_FUNCTIONS = {
    "openWorkbook", "lookUpSheetToLoad", "lookUpSheet", "checkSheetName", "codePointCount",
    "sheetIndexOf", "sameSheetName", "isAscii", "equalsIgnoringAsciiCase", "sheetPart",
    "addSparklineGroup", "findWorksheet",
}

TRACER = r"""
#include <stdio.h>
#include <stdlib.h>
static FILE* out;
__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* fn, void* site) {
  (void)site;
  if (!out) out = fopen(getenv("XS_WALK_TRACE"), "w");
  if (out) fprintf(out, "%p\n", fn);
}
__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void* fn, void* site) {
  (void)fn;
  (void)site;
  if (out) fputs("<\n", out);
}
"""


def build(source, build_dir):
    os.makedirs(build_dir, exist_ok=True)
    tracer = os.path.join(build_dir, "walk_tracer.o")
    with open(tracer[:-2] + ".c", "w") as f:
        f.write(TRACER)
    subprocess.run(["cc", "-O1", "-c", tracer[:-2] + ".c", "-o", tracer], check=True)
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                    "-DXS_TESTS=OFF", "-DXS_WERROR=OFF", "-DXS_STATIC_CXX_RUNTIME=OFF",
                    "-DCMAKE_CXX_FLAGS_DEBUG=-g -O0 -fno-inline -finstrument-functions "
                    "-finstrument-functions-exclude-file-list=/usr/include",
                    "-DCMAKE_EXE_LINKER_FLAGS=-no-pie " + tracer, "-DCMAKE_POSITION_INDEPENDENT_CODE=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "xlsx-sparkline"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "src", "xlsx-sparkline")


def large_workbook(path):
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r * 7919 % 10007}</v></c></row>' for r in range(1, 20001))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.sheet.main+xml"/></Types>')
        z.writestr("_rels/.rels", f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" '
                   f'Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                   '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" '
                   f'Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{main}"><sheetData>{rows}</sheetData></worksheet>')


def trace(tool, book, arguments, folder):
    out = os.path.join(folder, "trace")
    subprocess.run([tool, book] + arguments, check=True, env=dict(os.environ, XS_WALK_TRACE=out))
    calls, depth, addresses = [], 0, set()
    with open(out) as f:
        for line in f:
            if line.startswith("<"):
                depth -= 1
            else:
                calls.append((depth, line.strip()))
                addresses.add(line.strip())
                depth += 1
    addresses = sorted(addresses)
    lines = subprocess.run(["addr2line", "-f", "-C", "-e", tool] + addresses, check=True,
                           capture_output=True, text=True).stdout.split("\n")
    where = {a: (lines[2 * i], lines[2 * i + 1].split(":")[0]) for i, a in enumerate(addresses)}
    return [(d, *where[a]) for d, a in calls]


def short_name(function):
    name = re.sub(r"\[abi:\w+\]", "", function.replace("(anonymous namespace)::", ""))
    return re.sub(r"\(.*", "", name).replace("xs::", "")


def passed_over(function, path):
    name = re.sub(r"\[abi:\w+\]", "", function.replace("(anonymous namespace)::", "")).split("(")[0]
    parts = name.split("::")
    structor = len(parts) >= 2 and parts[-1] in (parts[-2], "~" + parts[-2])
    return (structor or "lambda" in function or "::operator" in function or "/src/base/" in path
            or "(anonymous namespace)" in function or "::State::" in function)


def walk(calls, root=None, only=None):
    steps, seen, base = [], set(), None
    for depth, function, path in calls:
        if "/src/" not in path:
            continue
        if root is not None:
            if base is None and short_name(function).endswith(root):
                base = depth
            elif base is None:
                continue
            elif depth <= base:
                break
        if function in seen or (only is None and passed_over(function, path)):
            continue
        if only is not None and short_name(function).split("::")[-1] not in only:
            continue
        if only is not None and passed_over(function, path):
            continue
        seen.add(function)
        steps.append((path.split("/src/", 1)[1], short_name(function)))
    return steps


def show(title, steps):
    stays = []
    for room, function in steps:
        if stays and stays[-1][0] == room:
            stays[-1][1].append(function)
        else:
            stays.append((room, [function]))
    rooms = {room for room, _ in stays}
    climbs = sum(1 for i, (room, _) in enumerate(stays) if room in {r for r, _ in stays[:i]})
    print(f"{title}: {len(stays)} stays in {len(rooms)} rooms with {climbs} climbs back up")
    for room, functions in stays:
        print(f"  {room}: {', '.join(functions)}")


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    source = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else here
    build_dir = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(source, "build", "walks")
    tool = build(source, build_dir)
    with tempfile.TemporaryDirectory() as folder:
        book = os.path.join(folder, "sales.xlsx")
        shutil.copyfile(os.path.join(source, "examples", "sales.xlsx"), book)
        calls = trace(tool, book, ["sales", "H2,H3", "sales!B2:G2,sales!B3:G3"], folder)
        show("the save's walk (examples/sales.xlsx)", walk(calls, root="saveWorkbook"))
        show("the sheet name's walk (examples/sales.xlsx)", walk(calls, only=NAME_FUNCTIONS))
        large = os.path.join(folder, "large.xlsx")
        large_workbook(large)
        calls = trace(tool, large, ["Data", "B1,B2", "Data!A1:A9,Data!A2:A9"], folder)
        show("the save's walk (a spliced sheet of 20,000 rows)", walk(calls, root="saveWorkbook"))


if __name__ == "__main__":
    main()
