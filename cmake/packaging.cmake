# Installation, and the Debian packages made from it: cd build/release && cpack -G DEB
# (the aarch64 build makes the arm64 packages the same way). Three packages, one for each
# install component: quillo (the program), libquillo1 (the shared library) and
# libquillo-dev (the header, the static library, quillo.pc and the CMake package files;
# capi/CMakeLists.txt installs those). They are checked with lintian in .ci/run.
include(GNUInstallDirs)

# Everything installed here without a component of its own belongs to the program.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME quillo)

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
# An install of one's own (cmake --install build/release --prefix ~/.local) says where the
# program went when the shell does not look there yet (cmake/path_note.cmake).
install(CODE "set(QUILLO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT cmake/path_note.cmake)
install(FILES README.md packaging/copyright ${QUILLO_PACKAGING_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/keyed.WAV examples/wide.WAV examples/hiss.WAV
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The library's packages carry the copyright and the changelog in their own folders.
set(QUILLO_LIBRARY_PACKAGES libquillo${QUILLO_API_SOVERSION} libquillo-dev python3-quillo)
set(QUILLO_LIBRARY_COMPONENTS libquillo dev python)
foreach(package component IN ZIP_LISTS QUILLO_LIBRARY_PACKAGES QUILLO_LIBRARY_COMPONENTS)
  install(FILES packaging/copyright ${QUILLO_PACKAGING_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libquillo.so.${QUILLO_API_VERSION}\")
  endif()" COMPONENT libquillo)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libquillo.a\")
  endif()" COMPONENT dev)

# The library's symbols file, from the functions the header declares: those of QUILLO_1
# have been there since the package release 1.1.0, which had interface 1.0; each later
# node's since the release that added it (QUILLO_1.1: 1.2.0).
set(QUILLO_NODE_RELEASE_QUILLO_1 1.1.0)
set(QUILLO_NODE_RELEASE_QUILLO_1.1 1.2.0)
# The calls whose structs gained members in interface 1.1 (bands, signals, the source's
# format): a program that sets those members needs a library that reads them, so these
# ask for the release of 1.1 although their names are older.
set(QUILLO_GREW_IN_1.2.0
    quillo_survey_memory quillo_survey_samples quillo_survey_reader quillo_survey_fd
    quillo_pack_memory quillo_pack_samples quillo_pack_stream quillo_pack_fd
    quillo_push_new quillo_push_survey_result)
set(QUILLO_SYMBOLS "libquillo.so.${QUILLO_API_SOVERSION} libquillo${QUILLO_API_SOVERSION} #MINVER#\n")
string(APPEND QUILLO_SYMBOLS "* Build-Depends-Package: libquillo-dev\n")
set(QUILLO_SYMBOL_LINES " QUILLO_1@QUILLO_1 1.1.0")
foreach(function IN LISTS QUILLO_API_FUNCTIONS)
  set(node QUILLO_1)
  foreach(later IN LISTS QUILLO_API_LATER)
    if(later MATCHES "^${function}@(.*)$")
      set(node ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT DEFINED QUILLO_NODE_RELEASE_${node})
    message(FATAL_ERROR "capi/libquillo.map has a node ${node} that no release is named for")
  endif()
  set(release ${QUILLO_NODE_RELEASE_${node}})
  if(function IN_LIST QUILLO_GREW_IN_1.2.0)
    set(release 1.2.0)
  endif()
  list(APPEND QUILLO_SYMBOL_LINES " ${node}@${node} ${QUILLO_NODE_RELEASE_${node}}"
                                  " ${function}@${node} ${release}")
endforeach()
list(REMOVE_DUPLICATES QUILLO_SYMBOL_LINES)
list(JOIN QUILLO_SYMBOL_LINES "\n" QUILLO_SYMBOL_TEXT)
string(APPEND QUILLO_SYMBOLS "${QUILLO_SYMBOL_TEXT}\n")
file(WRITE ${QUILLO_PACKAGING_DIR}/symbols "${QUILLO_SYMBOLS}")
# The loader's cache is refreshed through dpkg's ldconfig trigger. CPack also writes
# postinst and postrm scripts that run ldconfig for any package with a shared library
# (and has no way to leave them out); they are harmless beside the trigger, which
# lintian is told.
file(WRITE ${QUILLO_PACKAGING_DIR}/triggers "activate-noawait ldconfig\n")
file(WRITE ${QUILLO_PACKAGING_DIR}/libquillo${QUILLO_API_SOVERSION}.lintian-overrides
     "# CPack writes these scripts; the ldconfig trigger does the work.\n"
     "libquillo${QUILLO_API_SOVERSION}: maintscript-calls-ldconfig [postinst]\n"
     "libquillo${QUILLO_API_SOVERSION}: maintscript-calls-ldconfig [postrm]\n")
install(FILES ${QUILLO_PACKAGING_DIR}/libquillo${QUILLO_API_SOVERSION}.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME libquillo${QUILLO_API_SOVERSION} COMPONENT libquillo)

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
set(QUILLO_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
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
  set(CPACK_QUILLO_LIBRARY "${CMAKE_BINARY_DIR}/capi/libquillo.so.${QUILLO_API_VERSION}")
  set(CPACK_QUILLO_SHLIBS "${QUILLO_TARGET_LIBRARIES}/.shlibs")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian_depends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quillo libquillo dev python)
set(CPACK_DEBIAN_QUILLO_PACKAGE_NAME quillo)
# Each description is prefixed with the summary, the same for all three.
set(CPACK_DEBIAN_QUILLO_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_LIBQUILLO_PACKAGE_NAME libquillo1)
set(CPACK_DEBIAN_LIBQUILLO_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBQUILLO_DESCRIPTION [=[libquillo is the C library behind QUILLO, a utility for radio amateurs who
exchange recordings of weak narrow-band signals. It surveys the spectrum of
an 8-bit mono recording taken at 8000 samples per second, packs a narrow
band into a .QLO file many times smaller, and rebuilds the recording from
it, giving the same bytes as the program on every machine.
.
This package holds the shared library.]=])
set(CPACK_DEBIAN_LIBQUILLO_PACKAGE_CONTROL_EXTRA
    "${QUILLO_PACKAGING_DIR}/symbols;${QUILLO_PACKAGING_DIR}/triggers")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBQUILLO_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquillo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libquillo1 (= ${QUILLO_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION [=[libquillo is the C library behind QUILLO, a utility for radio amateurs who
exchange recordings of weak narrow-band signals. It surveys the spectrum of
an 8-bit mono recording taken at 8000 samples per second, packs a narrow
band into a .QLO file many times smaller, and rebuilds the recording from
it, giving the same bytes as the program on every machine.
.
This package holds the header quillo.h, the static library, the pkg-config
file and the CMake package files.]=])
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quillo)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# The program's package ships the audio plug-in that converts samples given with rate=.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any, python3-numpy, libquillo1 (>= ${QUILLO_DEB_VERSION}), quillo (>= ${QUILLO_DEB_VERSION})")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION [=[libquillo is the C library behind QUILLO, a utility for radio amateurs who
exchange recordings of weak narrow-band signals. It surveys the spectrum of
an 8-bit mono recording taken at 8000 samples per second, packs a narrow
band into a .QLO file many times smaller, and rebuilds the recording from
it, giving the same bytes as the program on every machine.
.
This package holds the Python 3 module quillo, which works on numpy arrays
of 8-bit samples through the library, and converts 16-bit, 32-bit and float
samples at any rate through the program's audio plug-in.]=])

include(CPack)

# The page (web/) of a WebAssembly build, where one was made: configure with
# -DQUILLO_WEB_PAGE=build/wasm/web (its absolute path) and the program's package holds it
# in /usr/share/quillo/web, to be served as it is.
set(QUILLO_WEB_PAGE "" CACHE PATH "The page's built folder, to install into share/quillo/web")
if(QUILLO_WEB_PAGE)
  install(DIRECTORY ${QUILLO_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quillo/web
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          FILES_MATCHING PATTERN "*.html" PATTERN "*.css" PATTERN "*.js" PATTERN "*.wasm")
endif()
