"""Runs the executable the package carries, with an argument list (never a shell), and turns
its status and its output into a result or an Error.

The tool's contract: status 0 and its output (nothing, or a listing); status 1 and one line on
standard output saying why; status 2 for arguments it refuses; nothing on standard error, ever.
Anything else (a signal, another status, output on standard error) is an Error that names it.
"""

from __future__ import annotations

import json
import os
import signal
import subprocess
from typing import Any, List, Optional, Union

from ._error import Error, WorkbookPath

NAME = "xlsx-sparkline"
# The executable beside this module, where the wheel puts it.
_EXECUTABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", NAME)
# How long a tool asked to stop (when the caller is interrupted) may take to clean up.
_STOP_SECONDS = 10

Argument = Union[str, bytes]


def executable() -> str:
    """The path of the executable the package runs."""
    return _EXECUTABLE


def cannot_run(path: str, error: OSError) -> str:
    """The text of an Error for an executable that could not be started."""
    if isinstance(error, FileNotFoundError):
        reason = "it is missing; reinstall the package xlsx_sparkline"
    elif isinstance(error, PermissionError):
        reason = "it may not be executed (permission denied)"
    else:
        reason = (error.strerror or str(error)).lower()
    return f"cannot run {NAME} at {path}: {reason}"


def run(arguments: List[Argument], workbook: Optional[WorkbookPath]) -> None:
    """Runs a form of the tool that prints nothing when it succeeds; raises Error otherwise."""
    out = _run(arguments, workbook, False)
    if out:
        raise Error(f"{NAME} succeeded but printed: {out.strip()}", workbook)


def run_listing(arguments: List[Argument], workbook: Optional[WorkbookPath]) -> Any:
    """Runs --list --json; returns the document, raises Error. A failure's line is JSON there
    too, its "failure" the text."""
    out = _run(arguments, workbook, True)
    try:
        return json.loads(out)
    except ValueError:
        raise Error(f"{NAME} printed a listing that is not JSON: {out.strip()}", workbook) from None


def output(arguments: List[Argument], workbook: Optional[WorkbookPath]) -> str:
    """Runs a form of the tool that prints what it found; returns that, raises Error."""
    return _run(arguments, workbook, False)


def _run(arguments: List[Argument], workbook: Optional[WorkbookPath], json_failure: bool) -> str:
    """Runs the tool with arguments; returns its standard output when it succeeded."""
    path = _EXECUTABLE
    try:
        process = subprocess.Popen([path, *arguments], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        raise Error(cannot_run(path, e), workbook) from None
    try:
        out, err = process.communicate()
    except BaseException:
        _stop(process)
        raise
    status, out_text, err_text = process.returncode, _text(out), _text(err)
    if status == 0 and not err_text:
        return out_text
    raise Error(_failure(status, out_text, err_text, json_failure), workbook)


def _stop(process: "subprocess.Popen[bytes]") -> None:
    """Asks the tool to stop and waits for it: on SIGTERM it removes the file it was writing
    and leaves the workbook as it was."""
    process.terminate()
    try:
        process.wait(_STOP_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _text(output: bytes) -> str:
    # Bytes that are not UTF-8 (a path's, say) stay as the file system's convention keeps them.
    return output.decode("utf-8", "surrogateescape")


def _failure(status: int, out: str, err: str, json_failure: bool) -> str:
    """The text of the Error for a run that did not succeed: the tool's line for its own
    failures, else what happened with everything the tool printed."""
    if status == 1 and out and not err:
        line = out[:-1] if out.endswith("\n") else out
        return _json_failure(line) if json_failure else line
    if status == 0:
        what = f"{NAME} succeeded but wrote on standard error"
    elif status == 1:
        what = f"{NAME} failed (status 1)" + ("" if out else " and printed nothing")
    elif status == 2:
        what = f"{NAME} refused its arguments (status 2)"
    elif status < 0:
        what = f"{NAME} was ended by {_signal_name(-status)}"
    else:
        what = f"{NAME} ended with status {status}, which it never uses"
    shown = " ".join(part.strip() for part in (out, err) if part.strip())
    return f"{what}: {shown}" if shown else what


def _json_failure(line: str) -> str:
    try:
        failure = json.loads(line)["failure"]
    except (ValueError, KeyError, TypeError):
        return line
    return failure if isinstance(failure, str) else line


def _signal_name(number: int) -> str:
    try:
        return f"signal {signal.Signals(number).name} ({number})"
    except ValueError:
        return f"signal {number}"
