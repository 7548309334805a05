# Cross-compiling for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# aarch64 -dev packages installed beside the machine's own (multiarch): scripts/build-portable.sh
# uses it when the machine is of another architecture.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the -dev packages of that architecture only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
