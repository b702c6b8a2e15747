# Cross build for 64-bit Windows with MinGW-w64 (POSIX threads), the programs run under Wine.
# QUILLVEX_WINDOWS_DEPS_PREFIX names the prefix that scripts/windows/build-deps.sh filled.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Test discovery and every ctest run start the .exe through Wine.
find_program(QUILLVEX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLVEX_WINE})

# Try-compile and the libraries' own builds see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLVEX_WINDOWS_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUILLVEX_WINDOWS_DEPS_PREFIX})
set(CMAKE_PREFIX_PATH ${QUILLVEX_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the prefix only, never with the Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${QUILLVEX_WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static programs: no libstdc++, libgcc or winpthread DLL has to be found beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Qt's tools run on this machine: Debian's Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# The libraries are static; OpenSSL's then need the system libraries it calls.
set(OPENSSL_USE_STATIC_LIBS TRUE)
