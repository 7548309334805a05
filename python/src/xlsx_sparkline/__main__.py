"""python -m xlsx_sparkline: the command line itself, with the tool's arguments, output and
exit status."""

import os
import signal
import sys

from . import _tool


def main() -> None:
    path = _tool.executable()
    # Python ignores these two signals; the tool gets them as a shell would start it.
    for name in ("SIGPIPE", "SIGXFSZ"):
        signal.signal(getattr(signal, name), signal.SIG_DFL)
    try:
        os.execv(path, [path, *sys.argv[1:]])
    except OSError as e:
        # As the tool reports a failure: one line on standard output, status 1.
        print(_tool.cannot_run(path, e), flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
