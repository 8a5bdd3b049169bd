# Run by cmake --install: when the folder quillo went into is not on PATH, one line on the
# standard error says so and how to change it. A package's staged install (DESTDIR) is
# not one's own, and says nothing.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(bin "${CMAKE_INSTALL_PREFIX}/${QUILLO_BINDIR}")
string(FIND ":$ENV{PATH}:" ":${bin}:" onPath)
string(FIND ":$ENV{PATH}:" ":${bin}/:" onPathWithSlash)
if(onPath EQUAL -1 AND onPathWithSlash EQUAL -1)
  message(NOTICE "quillo is in ${bin}, which is not on your PATH yet: log in again "
                 "(Debian's ~/.profile adds ~/.local/bin when it exists), or type: "
                 "export PATH=\"${bin}:$PATH\"")
endif()
