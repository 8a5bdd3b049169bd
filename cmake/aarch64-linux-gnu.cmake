# Cross build for 64-bit ARM Linux (a Raspberry Pi 3 or later, an ARM laptop) with Debian's
# cross compiler (package g++-aarch64-linux-gnu). The tests run under qemu-user (package
# qemu-user), with the target's libraries from the cross sysroot:
#   cmake --workflow --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "strip for the target")

set(QUILLO_TARGET_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${QUILLO_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks for the target's libraries only (those installed for arm64, as
# Debian's multiarch installs them, and those of the cross sysroot), never the host's.
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:${QUILLO_TARGET_SYSROOT}/lib/pkgconfig:/usr/share/pkgconfig")

# Test programs, their discovery at build time and the programs the tests start all run
# through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${QUILLO_TARGET_SYSROOT})
