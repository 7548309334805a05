"""The wheel's platform tags come from the executable it carries.

The package holds one executable, src/xlsx_sparkline/bin/xlsx-sparkline, put there by
scripts/build-wheel.sh. It is static, so the wheel is for any Python 3 (py3-none) and any glibc
or musl Linux of the executable's architecture, which is read from its ELF header. When
XLSX_SPARKLINE_WHEEL_ARCH names an architecture, the executable must be built for it.
"""

import os
import struct

from setuptools import Distribution, setup

try:  # setuptools 70.1 and later
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # the wheel package's own command, as Debian 12 and 13 have it
    from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
EXECUTABLE = os.path.join(HERE, "src", "xlsx_sparkline", "bin", "xlsx-sparkline")
# ELF e_machine values and the architectures' names in platform tags.
MACHINES = {62: "x86_64", 183: "aarch64"}
# glibc 2.17 and musl 1.1 are the oldest any installer still asks about; the static executable
# needs neither. manylinux2014 is the older spelling of manylinux_2_17 (pip 19.3 to 20.2).
PLATFORMS = ("manylinux_2_17_{0}", "manylinux2014_{0}", "musllinux_1_1_{0}")


def executable_arch(path):
    """The architecture of the 64-bit little-endian ELF executable at path."""
    try:
        with open(path, "rb") as f:
            header = f.read(20)
    except FileNotFoundError:
        raise SystemExit(f"no executable at {path}: build the wheel with "
                         "scripts/build-wheel.sh BINARY ARCH OUTDIR") from None
    if len(header) < 20 or header[:4] != b"\x7fELF" or header[4] != 2 or header[5] != 1:
        raise SystemExit(f"{path} is not a 64-bit little-endian ELF executable")
    (machine,) = struct.unpack_from("<H", header, 18)
    if machine not in MACHINES:
        raise SystemExit(f"{path} is built for ELF machine {machine}, not x86_64 or aarch64")
    return MACHINES[machine]


def platform_tag():
    arch = executable_arch(EXECUTABLE)
    wanted = os.environ.get("XLSX_SPARKLINE_WHEEL_ARCH")
    if wanted and wanted != arch:
        raise SystemExit(f"{EXECUTABLE} is built for {arch}, not {wanted}")
    return ".".join(p.format(arch) for p in PLATFORMS)


class PlatformDistribution(Distribution):
    """A distribution for one platform: its files install where a compiled module's would."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """A wheel for any Python 3 on the executable's platforms."""

    def get_tag(self):
        return "py3", "none", platform_tag()


setup(distclass=PlatformDistribution, cmdclass={"bdist_wheel": PlatformWheel})
