# Installation, and the Debian package made from it: cd build/release && cpack -G DEB
# (the aarch64 build makes the arm64 package the same way). The package is checked with
# lintian in .ci/run.
include(GNUInstallDirs)

install(TARGETS quillo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The plug-ins in the program's private folder (main/plugins.h finds them there from the
# program's own): shared objects that nothing else links, so not executable.
install(TARGETS quillo-audio quillo-plot LIBRARY DESTINATION ${QUILLO_PLUGIN_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A stripped install (cpack strips) also drops the compilers' notes, as Debian's own
# packages are stripped.
foreach(installed ${CMAKE_INSTALL_BINDIR}/quillo ${QUILLO_PLUGIN_DIR}/quillo-audio.so
                  ${QUILLO_PLUGIN_DIR}/quillo-plot.so)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\")
    endif()")
endforeach()

# The manual page and the changelog compressed as Debian keeps them: gzip -9 with no name
# and no time stamp inside, so that every build makes the same bytes. They are made when
# CMake runs, and again whenever their sources change.
set(QUILLO_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${QUILLO_PACKAGING_DIR})
function(quillo_gzip source target)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()
quillo_gzip(${PROJECT_SOURCE_DIR}/doc/quillo.1 ${QUILLO_PACKAGING_DIR}/quillo.1.gz)
quillo_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${QUILLO_PACKAGING_DIR}/changelog.Debian.gz)

install(FILES ${QUILLO_PACKAGING_DIR}/quillo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${QUILLO_PACKAGING_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/keyed.WAV examples/wide.WAV examples/hiss.WAV
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VENDOR "QUILLO developers")
set(CPACK_PACKAGE_CONTACT "QUILLO developers <quillo@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack and unpack recordings of weak narrow-band radio signals")
set(CPACK_PACKAGE_DESCRIPTION [=[
QUILLO is a console utility for radio amateurs who exchange recordings of
weak narrow-band signals. It surveys the spectrum of an 8-bit mono recording
taken at 8000 samples per second and, if the signal occupies a narrow enough
band, packs it into a .QLO file many times smaller. Given a packed file, it
rebuilds a recording of the original length, and it can move a narrow-band
signal to another centre frequency on the way.

A packed file holds the same bytes whichever machine made it.]=])
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The changelog's newest entry must name the version being packaged.
file(STRINGS packaging/changelog QUILLO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUILLO_CHANGELOG_TOP MATCHES
   "^quillo \\(${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${QUILLO_CHANGELOG_TOP}', not with "
                      "version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The package's architecture is the target's, not the build machine's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the libraries installed for the build machine: the
  # dependencies come from the libraries the binary needs (cmake/debian_depends.cmake).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_QUILLO_OBJDUMP "${CMAKE_OBJDUMP}")
  set(CPACK_QUILLO_BINARIES "${CMAKE_BINARY_DIR}/quillo" "${CMAKE_BINARY_DIR}/quillo-audio.so"
                            "${CMAKE_BINARY_DIR}/quillo-plot.so")
  set(CPACK_QUILLO_SHLIBS "${QUILLO_TARGET_LIBRARIES}/.shlibs")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian_depends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
