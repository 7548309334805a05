# Cross-compiling for x86_64 Linux with Debian's cross compiler (g++-x86-64-linux-gnu) and the
# x86_64 -dev packages installed beside the machine's own (multiarch): scripts/build-portable.sh
# uses it when the machine is of another architecture.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-linux-gnu)
# pkg-config reads the -dev packages of that architecture only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/x86_64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
