"""The API against the command line: its failures, its arguments, workbooks in memory, and
how a run of the tool that ends otherwise than it should reaches the caller."""

import io
import os
import pickle
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import xlsx_sparkline
from xlsx_sparkline import _tool

from conftest import CORPUS, RANGES, SALES, TARGETS, cli, cli_line, listing_of


def call(form, workbook, arguments, template=None):
    if form == "add":
        return xlsx_sparkline.add(workbook, *arguments)
    if form == "list":
        return xlsx_sparkline.list_groups(workbook)
    return xlsx_sparkline.copy_groups(template, workbook)


def command_line(form, workbook, arguments, template=None):
    if form == "add":
        return [workbook, *arguments]
    if form == "list":
        return ["--list", workbook]
    return ["--copy", template, workbook]


NOT_A_ZIP = b"this is not a workbook\n"
# Failing calls: form, the workbook (a file of the corpus, "sales" for the example, NOT_A_ZIP,
# or None for a path that does not exist), the add's arguments, the template of a copy.
FAILURES = [
    ("add", "sales", ["Data", "H2", "sales!B2:G2"], None),
    ("add", "sales", ["sa les", "H2", "sales!B2:G2"], None),
    ("add", "sales", ["sales", "H2,H3", "sales!B2:G2"], None),
    ("add", "sales", ["sales", ["H2", "H3"], ["sales!B2:G2"]], None),
    ("add", "xlsxwriter-sheets.xlsx", ["Chart1", "F1", "Summary!A1:E1"], None),
    ("add", "xlsxwriter-macro.xlsm", ["Macro1", "B1", "Sheet1!A1:A5"], None),
    ("add", "libreoffice-biff8.xls", ["source-values", "G2", "'source-values'!B2:F2"], None),
    ("add", "apache+poi__fuzz-bad-crc.xlsx", ["Sheet1", "F1", "Sheet1!A1:E1"], None),
    ("add", NOT_A_ZIP, ["sales", "H2", "sales!B2:G2"], None),
    ("add", None, ["sales", "H2", "sales!B2:G2"], None),
    ("list", NOT_A_ZIP, [], None),
    ("list", "apache+poi__fuzz-truncated-zip.xlsx", [], None),
    ("list", "tfussell+xlnt__7_encrypted_standard.xlsx", [], None),
    ("list", None, [], None),
    ("copy", "sales", [], NOT_A_ZIP),
    ("copy", NOT_A_ZIP, [], "xlsxwriter-sparklines.xlsx"),
    ("copy", "sales", [], "xlsxwriter-sparklines.xlsx"),
    ("copy", None, [], "xlsxwriter-sparklines.xlsx"),
]


def place(folder, name, what):
    """The file a case names, copied into folder; returns its path."""
    path = folder / name
    if what is None:
        return path
    if what == "sales":
        shutil.copyfile(SALES, path)
    elif what == NOT_A_ZIP:
        path.write_bytes(NOT_A_ZIP)
    else:
        path = path.with_suffix(Path(what).suffix)
        shutil.copyfile(CORPUS / what, path)
    return path


@pytest.mark.parametrize("form,what,arguments,template", FAILURES)
def test_failures_are_the_command_lines(tmp_path, form, what, arguments, template):
    """Path and in-memory forms raise Error with the command line's line; the workbook is left
    as it was and the Error names it."""
    workbook = place(tmp_path, "book.xlsx", what)
    template_path = place(tmp_path, "template.xlsx", template) if template else None
    before = workbook.read_bytes() if workbook.exists() else None
    flat = [a if isinstance(a, str) else ",".join(a) for a in arguments]
    line = cli_line(*command_line(form, workbook, flat, template_path))
    assert workbook.exists() == (before is not None)
    if before is not None:
        assert workbook.read_bytes() == before

    with pytest.raises(xlsx_sparkline.Error) as raised:
        call(form, workbook, arguments, template_path)
    assert (raised.value.text, str(raised.value), raised.value.workbook) == (line, line, workbook)
    if before is None:
        assert not workbook.exists()
        return
    assert workbook.read_bytes() == before

    # The same workbook in memory, where the line names no path.
    if os.fspath(workbook) not in line and (template_path is None or os.fspath(template_path) not in line):
        with pytest.raises(xlsx_sparkline.Error) as raised:
            call(form, before, arguments, template_path.read_bytes() if template_path else None)
        assert (raised.value.text, raised.value.workbook) == (line, None)


def test_cells_given_as_text_or_as_sequences(tmp_path):
    """One str is cut at its commas as the command line cuts it; a sequence is the list."""
    results = []
    for targets, ranges in ((",".join(TARGETS), ",".join(RANGES)), (TARGETS, RANGES),
                            (tuple(TARGETS), iter(RANGES))):
        results.append(xlsx_sparkline.add(SALES.read_bytes(), "sales", targets, ranges))
    by_cli = tmp_path / "cli.xlsx"
    shutil.copyfile(SALES, by_cli)
    assert cli(by_cli, "sales", ",".join(TARGETS), ",".join(RANGES)).returncode == 0
    assert results == [by_cli.read_bytes()] * 3


@pytest.mark.parametrize("targets,ranges,error", [
    (["H2,H3"], ["sales!B2:G2"], ValueError),
    (["H2"], ["sales!B2:G2,sales!B3:G3"], ValueError),
    (["H2", "H3,"], ["a", "b"], ValueError),
    ([], [], ValueError),
    (["H2"], [], ValueError),
    (b"H2", "sales!B2:G2", TypeError),
    (["H2"], [("sales!B2:G2",)], TypeError),
])
def test_cells_the_command_line_cannot_carry(sales, targets, ranges, error):
    """Refused before the tool runs: the workbook is not touched."""
    before = sales.read_bytes()
    with pytest.raises(error):
        xlsx_sparkline.add(sales, "sales", targets, ranges)
    assert sales.read_bytes() == before


def in_memory_forms(data, path):
    """The ways a workbook's bytes can be given."""
    handle = open(path, "rb")
    return [data, bytearray(data), memoryview(data), io.BytesIO(data), handle], handle


def test_in_memory_forms_equal_the_path_form(tmp_path, template, dropped):
    """bytes, bytearray, memoryview and binary file objects give what the path form writes."""
    added = tmp_path / "added.xlsx"
    shutil.copyfile(SALES, added)
    assert xlsx_sparkline.add(added, "sales", TARGETS, RANGES) is None
    copied = tmp_path / "copied.xlsx"
    shutil.copyfile(dropped, copied)
    assert xlsx_sparkline.copy_groups(template, copied) is True

    forms, handle = in_memory_forms(SALES.read_bytes(), SALES)
    with handle:
        for form in forms:
            assert xlsx_sparkline.add(form, "sales", TARGETS, RANGES) == added.read_bytes(), type(form)
    forms, handle = in_memory_forms(dropped.read_bytes(), dropped)
    with handle:
        for form in forms:
            assert xlsx_sparkline.copy_groups(template.read_bytes(), form) == copied.read_bytes()
    forms, handle = in_memory_forms(template.read_bytes(), template)
    with handle:
        for form in forms:
            document = xlsx_sparkline.list_groups(form)
            assert document["workbook"] is None
            assert listing_of(document) == listing_of(xlsx_sparkline.list_groups(template))


def test_a_file_object_is_read_from_where_it_stands(template):
    data = template.read_bytes()
    stream = io.BytesIO(b"header" + data)
    stream.seek(len(b"header"))
    assert listing_of(xlsx_sparkline.list_groups(stream)) == listing_of(xlsx_sparkline.list_groups(template))
    with pytest.raises(TypeError):
        xlsx_sparkline.list_groups(io.StringIO("text"))
    with pytest.raises(TypeError):
        xlsx_sparkline.list_groups(12)


def test_suffix_gives_the_file_type_of_a_workbook_in_memory(tmp_path):
    """A macro workbook in memory stays one: its suffix says so, or its file object's name."""
    source = CORPUS / "xlsxwriter-macro.xlsm"
    by_path = tmp_path / "macro.xlsm"
    shutil.copyfile(source, by_path)
    xlsx_sparkline.add(by_path, "Sheet1", "F1", "Sheet1!A1:E1")
    arguments = ("Sheet1", "F1", "Sheet1!A1:E1")
    assert xlsx_sparkline.add(source.read_bytes(), *arguments, suffix=".xlsm") == by_path.read_bytes()
    assert xlsx_sparkline.add(source.read_bytes(), *arguments, suffix=".XLSM") == by_path.read_bytes()
    with open(source, "rb") as handle:
        assert xlsx_sparkline.add(handle, *arguments) == by_path.read_bytes()
    # As .xlsx it is saved with the content type of .xlsx: another file.
    assert xlsx_sparkline.add(source.read_bytes(), *arguments) != by_path.read_bytes()
    for wrong in (".xls", "xlsm", ".zip", ""):
        with pytest.raises(ValueError):
            xlsx_sparkline.add(source.read_bytes(), *arguments, suffix=wrong)


def test_copy_groups_says_whether_it_wrote(tmp_path, template, dropped):
    report = tmp_path / "report.xlsx"
    shutil.copyfile(dropped, report)
    assert xlsx_sparkline.copy_groups(template, report) is True
    once = report.read_bytes()
    assert xlsx_sparkline.copy_groups(template, report) is False
    assert report.read_bytes() == once
    assert xlsx_sparkline.copy_groups(template, once) == once


def test_paths_of_every_kind(tmp_path, template):
    """str, pathlib, os.PathLike of bytes, and names no UTF-8 decoder reads."""
    odd = tmp_path / os.fsdecode(b"r\xe9sum\xe9 'quoted' $(x).xlsx")
    shutil.copyfile(SALES, odd)

    class BytesPath:
        def __fspath__(self):
            return os.fsencode(odd)

    for form in (odd, str(odd), BytesPath()):
        shutil.copyfile(SALES, odd)
        assert xlsx_sparkline.add(form, "sales", TARGETS, RANGES) is None
        assert listing_of(xlsx_sparkline.list_groups(form)) == listing_of(xlsx_sparkline.list_groups(template))
    missing = tmp_path / os.fsdecode(b"gone\xff.xlsx")
    with pytest.raises(xlsx_sparkline.Error) as raised:
        xlsx_sparkline.list_groups(missing)
    assert raised.value.text == cli_line("--list", missing)
    assert os.fsencode(raised.value.text) == b"open " + os.fsencode(missing) + b": no such file or directory"


def test_error_pickles_whole():
    for error in (xlsx_sparkline.Error("sheet Data does not exist", "book.xlsx"),
                  xlsx_sparkline.Error("zip: not a valid zip file", Path("/srv/r\u00e9sum\u00e9.xlsx")),
                  xlsx_sparkline.Error("line\nbreak", None)):
        back = pickle.loads(pickle.dumps(error))
        assert type(back) is xlsx_sparkline.Error
        assert (back.text, str(back), back.workbook, back.args) == \
               (error.text, error.text, error.workbook, (error.text,))
    assert repr(xlsx_sparkline.Error("x", "b.xlsx")) == "Error('x', workbook='b.xlsx')"


def fake_tool(folder, body):
    """A stand-in for the executable: a shell script."""
    path = folder / "fake-tool"
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(0o755)
    return path


# Runs the tool could end in, and the Error's text.
ODD_ENDS = [
    ("kill -KILL $$", "xlsx-sparkline was ended by signal SIGKILL (9)"),
    ("kill -SEGV $$", "xlsx-sparkline was ended by signal SIGSEGV (11)"),
    ("echo 'half a line'; kill -TERM $$", "xlsx-sparkline was ended by signal SIGTERM (15): half a line"),
    ("exit 3", "xlsx-sparkline ended with status 3, which it never uses"),
    ("echo oops; exit 70", "xlsx-sparkline ended with status 70, which it never uses: oops"),
    ("echo 'error while loading shared libraries: libicu' >&2; exit 127",
     "xlsx-sparkline ended with status 127, which it never uses: error while loading shared libraries: libicu"),
    ("exit 1", "xlsx-sparkline failed (status 1) and printed nothing"),
    ("echo 'a line'; echo 'on error' >&2; exit 1", "xlsx-sparkline failed (status 1): a line on error"),
    ("echo 'usage: ...'; exit 2", "xlsx-sparkline refused its arguments (status 2): usage: ..."),
    ("echo 'a note' >&2; exit 0", "xlsx-sparkline succeeded but wrote on standard error: a note"),
    ("printf 'sheet a\\nb does not exist\\n'; exit 1", "sheet a\nb does not exist"),
    ("printf 'no line feed'; exit 1", "no line feed"),
]


def test_output_the_tool_never_prints_is_an_error(tmp_path, monkeypatch, sales):
    monkeypatch.setattr(_tool, "_EXECUTABLE", os.fspath(fake_tool(tmp_path, "echo '{\"sheets\"'; exit 0")))
    for form, text in (("add", 'xlsx-sparkline succeeded but printed: {"sheets"'),
                       ("copy", 'xlsx-sparkline succeeded but printed: {"sheets"'),
                       ("list", 'xlsx-sparkline printed a listing that is not JSON: {"sheets"')):
        with pytest.raises(xlsx_sparkline.Error) as raised:
            call(form, sales, ["sales", "H2", "sales!B2:G2"], sales)
        assert (raised.value.text, raised.value.workbook) == (text, sales)


@pytest.mark.parametrize("body,text", ODD_ENDS)
@pytest.mark.parametrize("form", ["add", "list", "copy"])
def test_a_run_that_does_not_succeed_is_an_error(tmp_path, monkeypatch, sales, form, body, text):
    """Never a success: a signal or a status the tool never uses is an Error naming it, with
    all the tool printed."""
    monkeypatch.setattr(_tool, "_EXECUTABLE", os.fspath(fake_tool(tmp_path, body)))
    with pytest.raises(xlsx_sparkline.Error) as raised:
        call(form, sales, ["sales", "H2", "sales!B2:G2"], sales)
    assert (raised.value.text, raised.value.workbook) == (text, sales)
    with pytest.raises(xlsx_sparkline.Error) as raised:
        call(form, sales.read_bytes(), ["sales", "H2", "sales!B2:G2"], sales.read_bytes())
    assert (raised.value.text, raised.value.workbook) == (text, None)


def test_arguments_reach_the_tool_as_given(tmp_path, monkeypatch):
    """An argument list, no shell: quotes, blanks, $ and non-ASCII arrive byte for byte."""
    record = tmp_path / "arguments"
    monkeypatch.setattr(_tool, "_EXECUTABLE", os.fspath(fake_tool(
        tmp_path, f'for a in "$@"; do printf "%s\\0" "$a"; done > "{record}"\n'
        '[ "$1" = --list ] && echo \'{"workbook": "x", "sheets": []}\'\nexit 0')))
    book = tmp_path / os.fsdecode(b"b\xf6\xf6k; rm -rf x.xlsx")
    sheet = "Bob's $(sheet) \"1\" \u0639\u0631\u0628"
    xlsx_sparkline.add(book, sheet, ["A1", "$B$2"], ["'Bob''s'!A1:E1", "x!A1"])
    assert record.read_bytes().split(b"\0")[:-1] == [
        os.fsencode(book), sheet.encode(), b"A1,$B$2", b"'Bob''s'!A1:E1,x!A1"]
    xlsx_sparkline.list_groups(book)
    assert record.read_bytes().split(b"\0")[:-1] == [b"--list", b"--json", os.fsencode(book)]
    xlsx_sparkline.copy_groups(Path("-t.xlsx"), book)
    assert record.read_bytes().split(b"\0")[:-1] == [b"--copy", b"-t.xlsx", os.fsencode(book)]


def test_the_workbook_in_memory_lives_in_a_private_folder_removed_whatever_happens(tmp_path, monkeypatch, sales):
    """The folder is the user's alone while the tool runs, and gone after a success, a
    failure, and an interruption, which asks the tool to stop (SIGTERM, on which it removes
    what it was writing) and waits for it."""
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", os.fspath(temporary))
    seen = tmp_path / "seen"
    monkeypatch.setattr(_tool, "_EXECUTABLE", os.fspath(fake_tool(tmp_path, (
        f'stat -c "%a %U" "$(dirname "$1")" > "{seen}"; echo $$ >> "{seen}"\n'
        '[ "$2" = fail ] && { echo "sheet fail does not exist"; exit 1; }\n'
        '[ "$2" = wait ] && { trap \'kill $!; sleep 0.3; echo terminated >> "$0.seen"; exit 143\' TERM; sleep 60 & wait $!; }\n'
        'exit 0'))))
    data = sales.read_bytes()
    assert xlsx_sparkline.add(data, "ok", "H2", "x") == data
    assert seen.read_text().split()[:2] == ["700", subprocess.run(
        ["id", "-un"], capture_output=True, text=True).stdout.strip()]
    assert list(temporary.iterdir()) == []
    with pytest.raises(xlsx_sparkline.Error):
        xlsx_sparkline.add(data, "fail", "H2", "x")
    assert list(temporary.iterdir()) == []

    real_communicate = subprocess.Popen.communicate

    def interrupted(process, *arguments, **keywords):
        while not seen.exists() or len(seen.read_text().split()) < 3:
            time.sleep(0.01)
        raise KeyboardInterrupt

    seen.unlink()
    monkeypatch.setattr(subprocess.Popen, "communicate", interrupted)
    with pytest.raises(KeyboardInterrupt):
        xlsx_sparkline.add(data, "wait", "H2", "x")
    monkeypatch.setattr(subprocess.Popen, "communicate", real_communicate)
    assert list(temporary.iterdir()) == []
    pid = int(seen.read_text().split()[2])
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)
    assert Path(_tool.executable() + ".seen").read_text() == "terminated\n"


@pytest.mark.parametrize("kind", ["missing", "not executable", "not a program", "a folder"])
def test_an_unusable_executable_is_an_error_with_a_clear_text(tmp_path, monkeypatch, sales, kind):
    path = tmp_path / "xlsx-sparkline"
    if kind == "not executable":
        shutil.copyfile(_tool.executable(), path)
        path.chmod(0o644)
    elif kind == "not a program":
        path.write_bytes(b"\x00\x01 not an executable")
        path.chmod(0o755)
    elif kind == "a folder":
        path.mkdir()
    monkeypatch.setattr(_tool, "_EXECUTABLE", os.fspath(path))
    reason = {"missing": "it is missing; reinstall the package xlsx_sparkline",
              "not executable": "it may not be executed (permission denied)",
              "not a program": "exec format error",
              "a folder": "it may not be executed (permission denied)"}[kind]
    for form in ("add", "list", "copy"):
        with pytest.raises(xlsx_sparkline.Error) as raised:
            call(form, sales, ["sales", "H2", "sales!B2:G2"], sales)
        assert (raised.value.text, raised.value.workbook) == (f"cannot run xlsx-sparkline at {path}: {reason}", sales)


def test_host_signal_handlers_and_folder_are_left_alone(tmp_path, sales, template):
    handlers = {s: signal.getsignal(s) for s in signal.valid_signals() if s not in (signal.SIGKILL, signal.SIGSTOP)}
    folder = os.getcwd()
    xlsx_sparkline.add(sales, "sales", TARGETS, RANGES)
    xlsx_sparkline.add(SALES.read_bytes(), "sales", TARGETS, RANGES)
    xlsx_sparkline.list_groups(sales)
    xlsx_sparkline.copy_groups(template, SALES.read_bytes())
    with pytest.raises(xlsx_sparkline.Error):
        xlsx_sparkline.add(sales, "Data", "H2", "x")
    assert {s: signal.getsignal(s) for s in handlers} == handlers
    assert os.getcwd() == folder
