# Read by cpack in cross builds (CPACK_PROJECT_CONFIG_FILE), where dpkg-shlibdeps knows
# only the build machine's libraries: each package's dependencies come from the libraries
# its binary needs (the program's for quillo, the shared library's for libquillo1). The C
# library (libc, libm and the dynamic loader) is libc6 from the newest of the versions its
# symbols require; every other library is looked up in the shlibs files of the
# target's packages that cmake/aarch64-sysroot.sh collected.
function(quillo_debian_depends binary result)
  execute_process(COMMAND "${CPACK_QUILLO_OBJDUMP}" -p -T "${binary}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not read ${binary}")
  endif()

  string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" versions "${dump}")
  set(newest "")
  foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version "${version}")
    if(newest STREQUAL "" OR version VERSION_GREATER newest)
      set(newest "${version}")
    endif()
  endforeach()
  if(newest STREQUAL "")
    message(FATAL_ERROR "${binary} names no C library version")
  endif()
  set(depends "libc6 (>= ${newest})")

  file(STRINGS "${CPACK_QUILLO_SHLIBS}" shlibs)
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE "NEEDED +" "" soname "${entry}")
    string(STRIP "${soname}" soname)
    if(soname MATCHES "^lib(c|m)\\.so\\.6$" OR soname MATCHES "^ld-linux")
      continue()
    endif()
    # libNAME.so.N is "libNAME N dependency" in a shlibs file.
    if(NOT soname MATCHES "^(.+)\\.so\\.([0-9]+)$")
      message(FATAL_ERROR "${binary} needs ${soname}, which has no soname version")
    endif()
    set(library "${CMAKE_MATCH_1}")
    set(major "${CMAKE_MATCH_2}")
    set(found "")
    foreach(line IN LISTS shlibs)
      if(line MATCHES "^${library} ${major} (.+)$")
        set(found "${CMAKE_MATCH_1}")
        break()
      endif()
    endforeach()
    if(found STREQUAL "")
      message(FATAL_ERROR "no package in ${CPACK_QUILLO_SHLIBS} provides ${soname}")
    endif()
    string(APPEND depends ", ${found}")
  endforeach()
  set(${result} "${depends}" PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  quillo_debian_depends("${CPACK_QUILLO_BINARY}" CPACK_DEBIAN_QUILLO_PACKAGE_DEPENDS)
  quillo_debian_depends("${CPACK_QUILLO_LIBRARY}" CPACK_DEBIAN_LIBQUILLO_PACKAGE_DEPENDS)
endif()
