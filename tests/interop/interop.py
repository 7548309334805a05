#!/usr/bin/python3
"""Runs xlsx-sparkline over the workbooks of cases.tsv and checks the results with real
clients and with a byte-level comparison against the input.

    interop.py --tool PATH --data DIR --cases FILE CHECK

CHECK is one of:
  outcome      the tool ends as the manifest says: status 0 and no output, or status 1, the
               expected line on standard output, nothing on standard error and the file
               byte-identical
  openpyxl     openpyxl loads every output and sees the same sheets; Python's zipfile
               testzip passes on it
  xml          [Content_Types].xml and the changed worksheet are well formed with every
               prefix bound, and the worksheet holds the requested group
  fidelity     every other part is byte-identical; the worksheet differs only in its root
               start tag and its extension list, whose old entries are kept
  libreoffice  LibreOffice Calc loads every output and sees the sparklines it saw before
               plus one at each target cell with its source range; no sheet is lost

Every case runs on a copy in a temporary directory. All failures are collected; the exit
status is 1 when there is any. A missing client is a failure.
"""

import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import warnings
import xml.etree.ElementTree as ET
import zipfile
from xml.parsers import expat

SPARKLINE_URI = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
OFFICE_DOCUMENT = REL + "/officeDocument"
VBA_TYPE = "application/vnd.ms-office.vbaProject"
MAIN_TYPES = {
    ".xlam": "application/vnd.ms-excel.addin.macroEnabled.main+xml",
    ".xlsm": "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
    ".xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    ".xltm": "application/vnd.ms-excel.template.macroEnabled.main+xml",
    ".xltx": "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
}
# Ranks of extension-list entries after an add, by uri (compared without letter case).
EXT_RANKS = [u.lower() for u in (
    "{78C0D931-6437-407d-A8EE-F0AAD7539E65}", "{CCE6A557-97BC-4B89-ADB6-D9C93CAAB3DF}",
    SPARKLINE_URI, "{A8765BA9-456A-4dab-B4F3-ACF838C121DE}",
    "{FC87AEE6-9EDD-4A0A-B7FB-166176984837}", "{01252117-D84E-4E92-8308-4BE1C098FCBB}",
    "{F7C9EE02-42E1-4005-9D12-6889AFFD525C}", "{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}",
    "{7E03D99C-DC04-49d9-9315-930204A7B6E9}", "{FCE6A71B-6B00-49CD-AB44-F6B1AE7CDE65}")]
# ECMA-376 Strict namespace names and their Transitional counterparts, longest first.
STRICT = [(s.encode(), t.encode()) for s, t in (
    ("http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
     REL + "/extended-properties"),
    ("http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument", OFFICE_DOCUMENT),
    ("http://purl.oclc.org/ooxml/officeDocument/relationships/comments", REL + "/comments"),
    ("http://purl.oclc.org/ooxml/officeDocument/relationships/chart", REL + "/chart"),
    ("http://purl.oclc.org/ooxml/officeDocument/relationships/image", REL + "/image"),
    ("http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"),
    ("http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"),
    ("http://purl.oclc.org/ooxml/officeDocument/relationships", REL),
    ("http://purl.oclc.org/ooxml/spreadsheetml/main",
     "http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
    ("http://purl.oclc.org/ooxml/drawingml/main",
     "http://schemas.openxmlformats.org/drawingml/2006/main"))]
ODF_TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
ODF_CALCEXT = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"
# Notes of cases.tsv for inputs that a client cannot load even unchanged.
OPENPYXL_REJECTS = "openpyxl rejects the original"
LIBREOFFICE_REJECTS = "LibreOffice rejects the original"


class CheckError(Exception):
    pass


def expect(cond, message):
    if not cond:
        raise CheckError(message)


# ---------------------------------------------------------------- the manifest and the runs

class Case:
    def __init__(self, index, row, data):
        self.index = index
        self.file, self.sheet, self.targets, self.ranges, self.expect = row[:5]
        self.plain = row[5] if len(row) > 5 else ""
        self.notes = row[6] if len(row) > 6 else ""
        self.source = os.path.join(data, self.file)
        # The package the output is compared with: the input, or what it decrypts to.
        self.original = os.path.join(data, self.plain) if self.plain else self.source
        self.ok = self.expect == "ok"
        self.output = None
        self.run = None

    @property
    def name(self):
        return f"#{self.index} {self.file} [{self.sheet}] {self.targets}"

    def pairs(self):
        return list(zip(self.targets.split(","), self.ranges.split(",")))


def read_cases(path, data):
    with open(path, encoding="utf-8", newline="") as f:
        lines = [line for line in f if line.strip() and not line.startswith("#")]
    rows = list(csv.reader(lines, delimiter="\t", quoting=csv.QUOTE_NONE))
    header, rows = rows[0], rows[1:]
    assert header[:5] == ["file", "sheet", "targets", "ranges", "expect"], header
    return [Case(i + 1, row, data) for i, row in enumerate(rows)]


def run_tool(tool, case, workdir):
    """Runs the tool on a copy of the case's file; keeps the copy's path and the result."""
    folder = os.path.join(workdir, f"case{case.index:02d}")
    os.makedirs(folder)
    copy = os.path.join(folder, os.path.basename(case.file))
    shutil.copyfile(case.source, copy)
    case.output = copy
    case.run = subprocess.run([tool, copy, case.sheet, case.targets, case.ranges],
                              capture_output=True, timeout=120)


# ---------------------------------------------------------------- package helpers

def normalised_name(name):
    name = name.replace("\\", "/")
    if name.lower() == "[content_types].xml":
        return "[Content_Types].xml"
    if name.lower() == "xl/sharedstrings.xml":
        return "xl/sharedStrings.xml"
    return name


def read_parts(path):
    """All parts of a package by normalised name; a later entry of the same name wins."""
    parts = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            parts[normalised_name(info.filename)] = z.read(info)
    return parts


def to_transitional(data):
    for strict, transitional in STRICT:
        data = data.replace(strict, transitional)
    return data


def clean_join(base_dir, target):
    if target.startswith("/"):
        path = target
    else:
        path = base_dir + "/" + target
    out = []
    for piece in path.replace("\\", "/").split("/"):
        if piece in ("", "."):
            continue
        if piece == "..":
            if out:
                out.pop()
            continue
        out.append(piece)
    return "/".join(out)


def relationships(parts, name):
    data = parts.get(name)
    if not data:
        return []
    root = ET.fromstring(to_transitional(data))
    return [r.attrib for r in root if r.tag.endswith("}Relationship")]


def worksheet_part(parts, sheet):
    """The part name of the sheet named like `sheet` (case-insensitive), or None."""
    workbook = next((r["Target"] for r in relationships(parts, "_rels/.rels")
                     if r.get("Type") == OFFICE_DOCUMENT), None)
    if workbook is None:
        return None
    workbook = workbook.lstrip("/")
    folder, _, base = workbook.rpartition("/")
    rels = {r["Id"]: r["Target"] for r in relationships(
        parts, f"{folder}/_rels/{base}.rels" if folder else f"_rels/{base}.rels")}
    root = ET.fromstring(to_transitional(parts[workbook]))
    for element in root.iter():
        if element.tag.endswith("}sheet") and element.get("name", "").casefold() == sheet.casefold():
            target = rels.get(element.get(f"{{{REL}}}id"))
            if target is not None:
                return clean_join(folder, target)
    return None


def parse_namespaced(data, what):
    """Parses with namespace processing: an unbound prefix is an error."""
    parser = expat.ParserCreate(namespace_separator=" ")
    try:
        parser.Parse(data, True)
    except expat.ExpatError as e:
        raise CheckError(f"{what} is not namespace-well-formed: {e}")


def tag_end(data, start):
    """The offset just after the '>' that ends the tag beginning at `start`."""
    quote = None
    i = start
    while i < len(data):
        c = data[i:i + 1]
        if quote:
            if c == quote:
                quote = None
        elif c in (b'"', b"'"):
            quote = c
        elif c == b">":
            return i + 1
        i += 1
    raise CheckError("unterminated tag")


class Layout:
    """Byte spans of a worksheet: the root start tag, the extLst element (a child of the root)
    and the content of each of its ext children with their attributes."""

    def __init__(self, data):
        self.data = data
        self.root = None            # (start, end) of the root start tag
        self.root_attributes = []   # [(qname, value)] in document order
        self.root_end = None        # offset of the root end tag
        self.extlst = None          # (start, end) of the whole extLst element
        self.entries = []           # [(attributes dict, content start, content end)]
        parser = expat.ParserCreate()
        parser.ordered_attributes = True
        stack = []

        def start(name, attributes):
            at = parser.CurrentByteIndex
            end = tag_end(data, at)
            depth = len(stack)
            if depth == 0:
                self.root = (at, end)
                self.root_attributes = list(zip(attributes[0::2], attributes[1::2]))
            elif depth == 1 and local(name) == "extLst":
                self.extlst = [at, None]
            elif depth == 2 and stack[-1][0] == "extLst" and local(name) == "ext":
                self.entries.append([dict(zip(attributes[0::2], attributes[1::2])), end, None])
            stack.append((local(name), at, end))

        def finish(name):
            at = parser.CurrentByteIndex
            local_name, begin, start_end = stack.pop()
            if data[at:at + 2] == b"</":
                content_end, end = at, tag_end(data, at)
            else:  # empty-element tag
                content_end, end = start_end, start_end
            depth = len(stack)
            if depth == 0:
                self.root_end = content_end
            elif depth == 1 and local_name == "extLst":
                self.extlst[1] = end
            elif depth == 2 and stack[-1][0] == "extLst" and local_name == "ext":
                self.entries[-1][2] = content_end

        parser.StartElementHandler = start
        parser.EndElementHandler = finish
        try:
            parser.Parse(data, True)
        except expat.ExpatError as e:
            raise CheckError(f"worksheet is not well formed: {e}")

    def body_without_extlst(self):
        """The root's content with the extLst element cut out."""
        start, end = self.root[1], self.root_end
        if self.extlst:
            return self.data[start:self.extlst[0]] + self.data[self.extlst[1]:end]
        return self.data[start:end]

    def entry_contents(self):
        return [(attrs.get("uri", ""), self.data[s:e]) for attrs, s, e in self.entries]


def local(qname):
    return qname.rpartition(":")[2]


def utf8_document(data):
    """The worksheet as UTF-8 bytes, decoded first when it declares another encoding."""
    declaration = re.match(rb'<\?xml[^>]*encoding=["\']([^"\']+)["\']', data.lstrip(b"\xef\xbb\xbf"))
    if declaration and declaration.group(1).lower().replace(b"-", b"") not in (b"utf8",):
        text = data.decode(declaration.group(1).decode())
        text = re.sub(r"^\s*<\?xml[^>]*\?>", "", text.lstrip("\ufeff"))
        return text.encode("utf-8")
    return data


# ---------------------------------------------------------------- the checks

def check_outcome(case):
    run = case.run
    stdout, stderr = run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")
    expect(stderr == "", f"standard error is not empty: {stderr[:500]!r}")
    if case.ok:
        expect(run.returncode == 0 and stdout == "",
               f"expected success, got status {run.returncode} and output {stdout!r}")
        with open(case.source, "rb") as a, open(case.output, "rb") as b:
            expect(a.read() != b.read(), "the file was not changed")
    else:
        expect(run.returncode == 1, f"expected status 1, got {run.returncode}")
        expect(stdout == case.expect + "\n",
               f"expected the line {case.expect!r}, got {stdout!r}")
        with open(case.source, "rb") as a, open(case.output, "rb") as b:
            expect(a.read() == b.read(), "the refused file was changed")


def require_success(case):
    expect(case.run.returncode == 0,
           f"the tool failed: {case.run.stdout.decode('utf-8', 'replace').strip()!r}")


def check_openpyxl(case):
    require_success(case)
    import openpyxl  # a missing client is a failure, reported by the caller
    with zipfile.ZipFile(case.output) as z:
        bad = z.testzip()
        expect(bad is None, f"zipfile testzip: bad entry {bad}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            before = openpyxl.load_workbook(case.original)
        except Exception as e:  # noqa: BLE001 - the client's own failure is the subject
            expect(OPENPYXL_REJECTS in case.notes,
                   f"openpyxl rejects the unchanged input: {type(e).__name__}: {e}")
            try:
                openpyxl.load_workbook(case.output)
            except Exception as after:  # noqa: BLE001
                expect(type(after) is type(e),
                       f"openpyxl fails differently on the output: {type(after).__name__}: {after}")
                return f"openpyxl rejects input and output alike: {type(e).__name__}"
            return "openpyxl loads the output, not the input"
        expect(OPENPYXL_REJECTS not in case.notes,
               f"openpyxl loads the input: drop the note '{OPENPYXL_REJECTS}' in cases.tsv")
        try:
            after = openpyxl.load_workbook(case.output)
        except Exception as e:  # noqa: BLE001
            raise CheckError(f"openpyxl cannot load the output: {type(e).__name__}: {e}")
    expect(after.sheetnames == before.sheetnames,
           f"openpyxl sees sheets {after.sheetnames}, before {before.sheetnames}")
    return ""


def ext_rank(uri):
    return EXT_RANKS.index(uri.lower()) if uri.lower() in EXT_RANKS else -1


def check_xml(case):
    require_success(case)
    parts = read_parts(case.output)
    parse_namespaced(parts["[Content_Types].xml"], "[Content_Types].xml")
    name = worksheet_part(parts, case.sheet)
    expect(name is not None, f"sheet {case.sheet} not found in the output")
    sheet = parts[name]
    parse_namespaced(sheet, name)
    expect(re.match(rb'<\?xml version="1\.0" encoding="UTF-8"( standalone="yes")?\?>\n<', sheet),
           f"{name} does not begin with the UTF-8 XML declaration and a line feed")

    root = ET.fromstring(sheet)
    extlst = root[-1] if len(root) else None
    expect(extlst is not None and extlst.tag.endswith("}extLst"),
           f"{name}: extLst is not the root's last child")
    uris = [e.get("uri", "") for e in extlst]
    ranks = [ext_rank(u) for u in uris]
    expect(ranks == sorted(ranks), f"{name}: extension entries out of order: {uris}")
    wanted = [(r, t) for t, r in case.pairs()]
    groups = [g for ext in extlst if ext.get("uri") == SPARKLINE_URI
              for g in ext.iter(f"{{{X14}}}sparklineGroup")]
    found = [g for g in groups
             if [(s.findtext(f"{{{XM}}}f", ""), s.findtext(f"{{{XM}}}sqref", ""))
                 for s in g.iter(f"{{{X14}}}sparkline")] == wanted]
    expect(found, f"{name}: no sparkline group with the pairs {wanted}")
    group = found[-1]
    expect(group.get("type") == "line" and group.get("displayEmptyCellsAs") == "gap",
           f"{name}: the new group has attributes {group.attrib}")


def check_fidelity(case):
    require_success(case)
    before, after = read_parts(case.original), read_parts(case.output)
    expect(sorted(before) == sorted(after),
           f"parts differ: lost {sorted(set(before) - set(after))}, "
           f"new {sorted(set(after) - set(before))}")
    sheet = worksheet_part(before, case.sheet)
    expect(sheet is not None, f"sheet {case.sheet} not found in the input")
    for name in sorted(before):
        if name == "[Content_Types].xml":
            check_content_types(before[name], after[name], case.output)
        elif name == sheet:
            check_worksheet(before[name], after[name])
        else:
            expect(before[name] == after[name], f"{name} changed")


def check_content_types(before, after, path):
    def entries(data):
        root = ET.fromstring(data)
        expect(root.tag == f"{{{CT_NS}}}Types", f"[Content_Types].xml root is {root.tag}")
        defaults = [(e.get("Extension"), e.get("ContentType"))
                    for e in root if e.tag == f"{{{CT_NS}}}Default"]
        overrides = [(e.get("PartName"), e.get("ContentType"))
                     for e in root if e.tag == f"{{{CT_NS}}}Override"]
        return defaults, overrides

    old_defaults, old_overrides = entries(before)
    new_defaults, new_overrides = entries(after)
    if not any(extension == "bin" for extension, _ in old_defaults):
        old_defaults.append(("bin", VBA_TYPE))
    main = MAIN_TYPES[os.path.splitext(path)[1].lower()]
    old_overrides = [(p, main if p == "/xl/workbook.xml" else t) for p, t in old_overrides]
    expect(new_defaults == old_defaults,
           f"[Content_Types].xml defaults {new_defaults}, expected {old_defaults}")
    expect(new_overrides == old_overrides,
           f"[Content_Types].xml overrides {new_overrides}, expected {old_overrides}")


def check_worksheet(before, after):
    old = Layout(to_transitional(utf8_document(before)))
    new = Layout(after)
    expect(new.body_without_extlst() == old.body_without_extlst(),
           "the worksheet changed outside its root start tag and extension list: "
           + first_difference(old.body_without_extlst(), new.body_without_extlst()))

    # Root: the old attributes in their order (mc:Ignorable may gain x14), then additions.
    old_attributes, new_attributes = old.root_attributes, new.root_attributes
    expect(len(new_attributes) >= len(old_attributes),
           f"root attributes lost: {old_attributes} -> {new_attributes}")
    for (old_name, old_value), (new_name, new_value) in zip(old_attributes, new_attributes):
        expect(old_name == new_name, f"root attribute {old_name} became {new_name}")
        if old_name == "mc:Ignorable" and old_value != new_value:
            expect(new_value.split() == old_value.split() + ["x14"],
                   f"mc:Ignorable {old_value!r} became {new_value!r}")
        else:
            expect(old_value == new_value, f"root attribute {old_name}: {old_value!r} -> {new_value!r}")
    added = [n for n, _ in new_attributes[len(old_attributes):]]
    expect(set(added) <= {"xmlns:x14", "xmlns:mc", "mc:Ignorable", "xmlns:r"},
           f"unexpected root attributes added: {added}")
    expect(any(n == "xmlns:x14" for n, _ in new_attributes), "root does not declare x14")

    # Extension list: every old entry is still there with its content; sparkline entries
    # keep their old groups in front of the new one.
    new_entries = new.entry_contents()
    remaining = list(new_entries)
    had_sparklines = False
    for uri, content in old.entry_contents():
        match = None
        for i, (new_uri, new_content) in enumerate(remaining):
            if new_uri != uri:
                continue
            if uri == SPARKLINE_URI:
                inner = re.sub(rb"^\s*<[^>]*sparklineGroups\b[^>]*>", b"", content)
                inner = re.sub(rb"</[^>]*sparklineGroups>\s*$", b"", inner)
                if inner in new_content:
                    match = i
            elif new_content == content:
                match = i
            if match is not None:
                break
        expect(match is not None, f"extension entry {uri} lost or changed")
        had_sparklines |= uri == SPARKLINE_URI
        remaining.pop(match)
    expect(len(new_entries) == len(old.entries) + (0 if had_sparklines else 1),
           f"extension entries: {len(old.entries)} before, {len(new_entries)} after")


def first_difference(a, b):
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    return f"at byte {i}: {a[max(0, i - 60):i + 60]!r} vs {b[max(0, i - 60):i + 60]!r}"


# ---------------------------------------------------------------- LibreOffice

def unquote_sheet(text):
    text = text.lstrip("$")
    if text.startswith("'") and text.endswith("'"):
        return text[1:-1].replace("''", "'")
    return text


def split_reference(text, separator):
    """'Sheet'!A1:B2 (separator '!') or 'Sheet'.A1:'Sheet'.B2 (separator '.') as a list of
    (sheet, cell) with the '$' signs dropped."""
    cells = []
    sheet = None
    for piece in re.findall(r"(?:'(?:[^']|'')*'|[^:'])+", text):
        if separator in piece and not piece.endswith("'"):
            head, _, cell = piece.rpartition(separator)
            if head:
                sheet = unquote_sheet(head)
        else:
            cell = piece
        cells.append((sheet, cell.replace("$", "").upper()))
    return cells


def soffice_path():
    path = shutil.which("soffice")
    if path is None:
        raise CheckError("soffice is not installed (Debian package libreoffice-calc-nogui)")
    return path


def convert_to_fods(inputs, outdir, profile):
    """One soffice start converts all `inputs` to flat ODS in `outdir`."""
    command = [soffice_path(), f"-env:UserInstallation=file://{profile}", "--headless",
               "--norestore", "--convert-to", "fods", "--outdir", outdir] + inputs
    run = subprocess.run(command, capture_output=True, timeout=1500)
    return run


def read_fods(path):
    """Sheet names in order and the sparklines as (sheet, cell, range text, group attributes)."""
    tree = ET.parse(path)
    sheets, sparklines = [], []
    for table in tree.iter(f"{{{ODF_TABLE}}}table"):
        sheets.append(table.get(f"{{{ODF_TABLE}}}name"))
        for group in table.iter(f"{{{ODF_CALCEXT}}}sparkline-group"):
            for sparkline in group.iter(f"{{{ODF_CALCEXT}}}sparkline"):
                cell = split_reference(sparkline.get(f"{{{ODF_CALCEXT}}}cell-address", ""), ".")
                data = split_reference(sparkline.get(f"{{{ODF_CALCEXT}}}data-range", ""), ".")
                sparklines.append((tuple(cell), tuple(data), dict(group.attrib)))
    return sheets, sparklines


def package_view(path):
    """The sheet names of a package's workbook part, for an input LibreOffice cannot load;
    such an input must hold no sparkline, since there is then no view to compare with."""
    parts = read_parts(path)
    for name, data in parts.items():
        if name.startswith("xl/worksheets/"):
            expect(b"sparkline" not in data, f"{name} of the input holds sparklines")
    workbook = next(r["Target"] for r in relationships(parts, "_rels/.rels")
                    if r.get("Type") == OFFICE_DOCUMENT).lstrip("/")
    root = ET.fromstring(to_transitional(parts[workbook]))
    return [e.get("name") for e in root.iter() if e.tag.endswith("}sheet")]


def check_libreoffice(cases, workdir, report):
    successes = [c for c in cases if c.ok and c.run.returncode == 0]
    for c in cases:
        if c.ok and c.run.returncode != 0:
            report(c, f"the tool failed: {c.run.stdout.decode('utf-8', 'replace').strip()!r}")
    inputs = os.path.join(workdir, "lo-in")
    outdir = os.path.join(workdir, "lo-out")
    os.makedirs(inputs)
    originals = {}
    for c in successes:
        if c.original not in originals:
            originals[c.original] = os.path.join(
                inputs, f"before{len(originals):02d}{os.path.splitext(c.original)[1]}")
            shutil.copyfile(c.original, originals[c.original])
        shutil.copyfile(c.output, os.path.join(inputs, f"after{c.index:02d}"
                                               + os.path.splitext(c.output)[1]))
    files = sorted(os.path.join(inputs, f) for f in os.listdir(inputs))
    started = time.monotonic()
    run = convert_to_fods(files, outdir, os.path.join(workdir, "lo-profile"))
    print(f"soffice converted {len(files)} files in {time.monotonic() - started:.1f} s "
          f"(status {run.returncode})")
    if run.returncode != 0:
        print(run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace"))

    def fods(path):
        name = os.path.splitext(os.path.basename(path))[0] + ".fods"
        result = os.path.join(outdir, name)
        if not os.path.exists(result):
            raise CheckError(f"LibreOffice did not load {os.path.basename(path)}")
        return read_fods(result)

    for c in successes:
        try:
            if LIBREOFFICE_REJECTS in c.notes:
                # What LibreOffice would have seen is read from the package itself.
                try:
                    fods(originals[c.original])
                except CheckError:
                    old_sheets, old_sparklines = package_view(c.original), []
                else:
                    raise CheckError("LibreOffice loads the input: drop the note "
                                     f"'{LIBREOFFICE_REJECTS}' in cases.tsv")
            else:
                old_sheets, old_sparklines = fods(originals[c.original])
            new_sheets, new_sparklines = fods(f"after{c.index:02d}" + os.path.splitext(c.output)[1])
            expect(new_sheets == old_sheets, f"LibreOffice sees sheets {new_sheets}, before {old_sheets}")
            remaining = list(new_sparklines)
            for old in old_sparklines:
                match = next((s for s in remaining if s[:2] == old[:2]), None)
                expect(match is not None, f"LibreOffice lost the sparkline {old[:2]}")
                remaining.remove(match)
            sheet_name = next((s for s in new_sheets if s.casefold() == c.sheet.casefold()), c.sheet)
            for target, source in c.pairs():
                cell = ((sheet_name, target.replace("$", "").upper()),)
                data = tuple(split_reference(source, "!"))
                match = next((s for s in remaining if s[0] == cell and s[1] == data), None)
                expect(match is not None,
                       f"LibreOffice shows no sparkline at {cell} of {data}; new ones: "
                       f"{[s[:2] for s in remaining]}")
                group = match[2]
                expect(group.get(f"{{{ODF_CALCEXT}}}type") == "line"
                       and group.get(f"{{{ODF_CALCEXT}}}display-empty-cells-as") == "gap",
                       f"LibreOffice sees the new group as {group}")
                remaining.remove(match)
            expect(not remaining, f"LibreOffice sees unexpected sparklines {[s[:2] for s in remaining]}")
            expect(len(new_sparklines) == len(old_sparklines) + len(c.pairs()),
                   f"{len(old_sparklines)} sparklines before, {len(new_sparklines)} after")
        except CheckError as e:
            report(c, str(e))
        else:
            report(c, None, f"{len(old_sparklines)} -> {len(new_sparklines)} sparklines")


# ---------------------------------------------------------------- main

CHECKS = {"outcome": check_outcome, "openpyxl": check_openpyxl, "xml": check_xml,
          "fidelity": check_fidelity}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("check", choices=sorted(CHECKS) + ["libreoffice"])
    args = parser.parse_args()

    started = time.monotonic()
    cases = read_cases(args.cases, args.data)
    workdir = tempfile.mkdtemp(prefix=f"xs-interop-{args.check}-")
    failures, passes = [], 0

    def report(case, problem, detail=""):
        nonlocal passes
        if problem is None:
            passes += 1
            print(f"PASS {case.name} {detail}".rstrip())
        else:
            failures.append(case)
            print(f"FAIL {case.name}: {problem}")

    try:
        for case in cases:
            run_tool(args.tool, case, workdir)
        if args.check == "libreoffice":
            try:
                check_libreoffice(cases, workdir, report)
            except CheckError as e:
                print(f"FAIL libreoffice: {e}")
                failures.append(None)
        else:
            for case in cases:
                if not case.ok and args.check != "outcome":
                    continue
                try:
                    detail = CHECKS[args.check](case)
                except CheckError as e:
                    report(case, str(e))
                except Exception:  # noqa: BLE001 - a crash in a check is a failure too
                    report(case, traceback.format_exc())
                else:
                    report(case, None, detail or "")
    finally:
        if args.keep or failures:
            print(f"files kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"{args.check}: {time.monotonic() - started:.1f} s")
    print(f"{passes} passed, {len(failures)} failed")
    if passes == 0:
        print("no case was checked")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
