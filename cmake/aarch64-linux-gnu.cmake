# Cross build for 64-bit ARM Linux (a Raspberry Pi 3 or later, an ARM laptop) with Debian's
# cross compiler (package g++-aarch64-linux-gnu). The tests run under qemu-user (package
# qemu-user), with the C library of the cross sysroot and the other libraries that
# cmake/aarch64-sysroot.sh unpacks into build/aarch64-sysroot:
#   cmake/aarch64-sysroot.sh && cmake --workflow --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "strip for the target")

set(QUILLO_TARGET_SYSROOT /usr/aarch64-linux-gnu)
# Debian's arm64 libraries beyond the C and C++ runtime, unpacked by the script.
set(QUILLO_TARGET_LIBRARIES ${CMAKE_CURRENT_LIST_DIR}/../build/aarch64-sysroot)
if(DEFINED ENV{QUILLO_AARCH64_LIBRARIES})
  set(QUILLO_TARGET_LIBRARIES $ENV{QUILLO_AARCH64_LIBRARIES})
endif()
get_filename_component(QUILLO_TARGET_LIBRARIES ${QUILLO_TARGET_LIBRARIES} ABSOLUTE)
if(NOT EXISTS ${QUILLO_TARGET_LIBRARIES}/.complete)
  message(FATAL_ERROR "No arm64 libraries in ${QUILLO_TARGET_LIBRARIES}: run "
                      "cmake/aarch64-sysroot.sh first")
endif()
set(QUILLO_TARGET_LIBRARY_DIRS
    ${QUILLO_TARGET_LIBRARIES}/usr/lib/aarch64-linux-gnu ${QUILLO_TARGET_LIBRARIES}/lib/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${QUILLO_TARGET_SYSROOT} ${QUILLO_TARGET_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks for the target's libraries only, never the host's, and names them
# inside their folder.
set(ENV{PKG_CONFIG_LIBDIR}
    "${QUILLO_TARGET_LIBRARIES}/usr/lib/aarch64-linux-gnu/pkgconfig:${QUILLO_TARGET_LIBRARIES}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUILLO_TARGET_LIBRARIES})
# The libraries those libraries link, found where they lie when a program is linked.
list(JOIN QUILLO_TARGET_LIBRARY_DIRS ":" QUILLO_TARGET_LIBRARY_PATH)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${QUILLO_TARGET_LIBRARY_PATH}")

# Test programs, their discovery at build time and the programs the tests start all run
# through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${QUILLO_TARGET_SYSROOT}
    -E LD_LIBRARY_PATH=${QUILLO_TARGET_LIBRARY_PATH})
