#!/usr/bin/python3
"""The pipeline that --copy repairs, run for real on templates with sparklines from other
producers:

    copy_pipeline.py --tool PATH --data DIR [--keep]

The templates: files with groups written by XlsxWriter and LibreOffice, and two workbooks
saved by Excel with a group added by the tool. For each: openpyxl loads it, fills in a value and saves it, which drops every
sparkline group (checked: the filled file lists no group, and openpyxl warned); then
`xlsx-sparkline --copy TEMPLATE FILLED` puts them back. Checked on the result:
  - `--list --json` gives the template's listing (but for the workbook's path);
  - every group means the same as in the template: its element, names resolved through
    their namespaces, equals the template's, and every worksheet parses with all prefixes
    bound;
  - openpyxl loads it and still sees the value it filled in;
  - a second run leaves the file byte for byte as it was;
  - LibreOffice Calc draws every sparkline the template had, each with its group's look
    (type, colours, markers, axes, empty cells: every attribute of its sparkline group).
Then the other way round: LibreOffice re-saves a template whose ranges it respells
('Plain'!A1:E1 as Plain!A1:E1, data!A3:E3 as Data!A3:E3, $ and letter case dropped); it keeps
the groups, so `--copy TEMPLATE RESAVED` finds every group held and leaves the file alone.
All failures are collected; the exit status is 1 when there is any.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402  (the LibreOffice conversion and its reading)

import openpyxl  # noqa: E402

TEMPLATES = [
    "corpus/xlsxwriter-sparklines.xlsx",
    "corpus/xlsxwriter-sparkline-looks.xlsx",
    "corpus/xlsxwriter-databars.xlsx",
    "corpus/libreoffice-from-fods.xlsx",
    "corpus/libreoffice-sparkline-looks.xlsx",
]
# Workbooks saved by a spreadsheet application, made templates here by the tool's main form
# (a group on a sheet whose root and extension list that application wrote): file, sheet,
# targets, ranges.
PREPARED = [
    ("corpus/apache+poi__61652.xlsx", "IRPPCalc", "AB1,AB2", "IRPPCalc!A1:AA1,IRPPCalc!A2:AA2"),
    ("corpus/apache+poi__right-to-left.xlsx", "\u0639\u0631\u0628\u0649", "B1", "'\u0639\u0631\u0628\u0649'!A1:A4"),
]
FILLED_VALUE = 4711


class Failed(Exception):
    pass


def expect(cond, message):
    if not cond:
        raise Failed(message)


def run(command):
    done = subprocess.run(command, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def listing(tool, path):
    status, out, err = run([tool, "--list", "--json", path])
    expect(status == 0 and err == "", f"--list --json {path}: status {status}: {out}{err}")
    document = json.loads(out)
    del document["workbook"]
    return document


def group_count(document):
    return sum(len(sheet["groups"]) for sheet in document["sheets"])


def fill_with_openpyxl(template, filled):
    """Loads, fills in a value beside the data and saves: what a report generator does."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(template)
    dropped = [w for w in caught if "Sparkline Group extension is not supported" in str(w.message)]
    expect(dropped, f"openpyxl gave no warning of dropping the groups: {[str(w.message) for w in caught]}")
    book.worksheets[0]["Z1"] = FILLED_VALUE
    book.save(filled)


def canonical(element):
    """An element with names resolved (ElementTree spells them {namespace}local), attributes
    sorted, and its children in order: what it means, whatever the prefixes."""
    return (element.tag, sorted(element.attrib.items()), (element.text or "").strip(),
            [canonical(child) for child in element])


def groups_by_sheet(path):
    """The sparkline groups of every worksheet part, as canonical elements; parsing fails on
    an unbound prefix."""
    result = {}
    with zipfile.ZipFile(path) as archive:
        for name in sorted(archive.namelist()):
            if not (name.startswith("xl/worksheets/") and name.endswith(".xml")):
                continue
            try:
                root = ET.fromstring(archive.read(name))
            except ET.ParseError as e:
                raise Failed(f"{name} does not parse with namespaces: {e}")
            groups = [canonical(g) for g in root.iter(f"{{{interop.X14}}}sparklineGroup")]
            if groups:
                result[name] = groups
    return result


def check_template(tool, template, workdir, index):
    name = os.path.basename(template)
    filled = os.path.join(workdir, f"filled{index:02d}{os.path.splitext(template)[1]}")
    fill_with_openpyxl(template, filled)
    before = listing(tool, template)
    expect(group_count(before) > 0, f"{name} holds no sparkline group")
    expect(group_count(listing(tool, filled)) == 0, "openpyxl kept a group: nothing to put back")

    status, out, err = run([tool, "--copy", template, filled])
    expect((status, out, err) == (0, "", ""), f"--copy: status {status}: {out}{err}")
    expect(listing(tool, filled) == before, "the result lists otherwise than the template")
    template_groups = groups_by_sheet(template)
    expect(sorted(sum(template_groups.values(), [])) == sorted(sum(groups_by_sheet(filled).values(), [])),
           "a group means something else than in the template")

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(filled)
    expect(book.worksheets[0]["Z1"].value == FILLED_VALUE, "the filled-in value is gone")

    with open(filled, "rb") as f:
        once = f.read()
    status, out, err = run([tool, "--copy", template, filled])
    expect((status, out, err) == (0, "", ""), f"second --copy: status {status}: {out}{err}")
    with open(filled, "rb") as f:
        expect(f.read() == once, "the second run changed the file")
    return filled, group_count(before)


def check_libreoffice(pairs, workdir):
    """pairs: (template, result). One soffice start converts them all."""
    inputs = os.path.join(workdir, "lo-in")
    outdir = os.path.join(workdir, "lo-out")
    os.makedirs(inputs)
    for i, (template, result) in enumerate(pairs):
        shutil.copyfile(template, os.path.join(inputs, f"template{i:02d}.xlsx"))
        shutil.copyfile(result, os.path.join(inputs, f"result{i:02d}.xlsx"))
    started = time.monotonic()
    converted = interop.convert_to_fods(sorted(os.path.join(inputs, f) for f in os.listdir(inputs)),
                                        outdir, os.path.join(workdir, "lo-profile"))
    print(f"soffice converted {2 * len(pairs)} files in {time.monotonic() - started:.1f} s "
          f"(status {converted.returncode})")
    problems = []
    for i, (template, _) in enumerate(pairs):
        try:
            views = []
            for kind in ("template", "result"):
                fods = os.path.join(outdir, f"{kind}{i:02d}.fods")
                expect(os.path.exists(fods), f"LibreOffice did not load the {kind} of {template}")
                views.append(interop.read_fods(fods))
            (old_sheets, old), (new_sheets, new) = views
            expect(new_sheets == old_sheets, f"LibreOffice sees sheets {new_sheets}, the template {old_sheets}")
            expect(old, f"LibreOffice draws no sparkline of {template}")
            key = lambda s: (s[0], s[1], sorted(s[2].items()))  # noqa: E731
            expect(sorted(map(key, new)) == sorted(map(key, old)),
                   f"LibreOffice draws {sorted(map(key, new))}, the template {sorted(map(key, old))}")
        except Failed as e:
            problems.append((template, str(e)))
        else:
            print(f"PASS libreoffice {os.path.basename(template)}: {len(old)} sparklines drawn alike")
    return problems


def make_respelled_template(tool, path):
    """Sheets Plain, Data and Bob's with numbers, and groups over ranges spelled as a
    program that keeps the groups would not write them."""
    book = openpyxl.Workbook()
    book.active.title = "Plain"
    for name in ("Data", "Bob's"):
        book.create_sheet(name)
    for sheet in book.worksheets:
        for r in range(1, 4):
            for c in range(1, 6):
                sheet.cell(r, c, r * c)
    book.save(path)
    for sheet, targets, ranges in [("Plain", "F1,F2", "'Plain'!A1:E1,data!A3:E3"),
                                   ("Data", "F1", "'Bob''s'!$A$1:$E$1"),
                                   ("Bob's", "f2", "'Bob''s'!a2:e2")]:
        status, out, err = run([tool, path, sheet, targets, ranges])
        expect(status == 0, f"the respelled template could not be made: {out}{err}")


def ranges_of(document):
    return [s["range"] for sheet in document["sheets"] for g in sheet["groups"] for s in g["sparklines"]]


def check_resave(tool, workdir):
    """LibreOffice's re-save of a template holds its groups, respelled: --copy adds none."""
    template = os.path.join(workdir, "respelled.xlsx")
    make_respelled_template(tool, template)
    outdir = os.path.join(workdir, "resaved")
    command = [interop.soffice_path(), f"-env:UserInstallation=file://{workdir}/resave-profile",
               "--headless", "--norestore", "--convert-to", "xlsx", "--outdir", outdir, template]
    subprocess.run(command, capture_output=True, timeout=1500)
    resaved = os.path.join(outdir, "respelled.xlsx")
    expect(os.path.exists(resaved), "LibreOffice did not re-save the respelled template")
    before, after = listing(tool, template), listing(tool, resaved)
    expect(group_count(after) == group_count(before),
           f"LibreOffice kept {group_count(after)} of {group_count(before)} groups")
    expect(ranges_of(after) != ranges_of(before), f"LibreOffice kept every range as written: {ranges_of(after)}")
    with open(resaved, "rb") as f:
        once = f.read()
    status, out, err = run([tool, "--copy", template, resaved])
    expect((status, out, err) == (0, "", ""), f"--copy onto the re-save: status {status}: {out}{err}")
    with open(resaved, "rb") as f:
        expect(f.read() == once, f"--copy added groups the re-save holds respelled: {ranges_of(listing(tool, resaved))}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="xs-copy-pipeline-")
    passes, failures, pairs = 0, 0, []
    try:
        templates = [(relative, os.path.join(args.data, relative)) for relative in TEMPLATES]
        for relative, sheet, targets, ranges in PREPARED:
            made = os.path.join(workdir, "template-" + os.path.basename(relative))
            shutil.copyfile(os.path.join(args.data, relative), made)
            status, out, err = run([args.tool, made, sheet, targets, ranges])
            if status != 0:
                raise SystemExit(f"the template from {relative} could not be made: {out}{err}")
            templates.append((relative + " with a group added", made))
        for index, (relative, template) in enumerate(templates):
            try:
                result, groups = check_template(args.tool, template, workdir, index)
            except Failed as e:
                failures += 1
                print(f"FAIL {relative}: {e}")
            else:
                passes += 1
                pairs.append((template, result))
                print(f"PASS {relative}: {groups} groups put back")
        try:
            check_resave(args.tool, workdir)
        except Failed as e:
            failures += 1
            print(f"FAIL LibreOffice's re-save: {e}")
        else:
            passes += 1
            print("PASS LibreOffice's re-save: every respelled group held")
        problems = check_libreoffice(pairs, workdir) if pairs else []
        for template, problem in problems:
            print(f"FAIL libreoffice {os.path.basename(template)}: {problem}")
        failures += len(problems)
        passes += len(pairs) - len(problems)
    finally:
        if args.keep or failures:
            print(f"files kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"{passes} passed, {failures} failed")
    return 1 if failures or passes == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
