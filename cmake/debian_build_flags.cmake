# The hardening flags that Debian builds its packages with (dpkg-buildflags,
# every hardening feature on, bind-now included), for the native program
# that the Debian package ships. Optimisation and debug flags are left to
# the build type, so a benchmark build stays what it was. Without
# dpkg-buildflags (not a Debian system) nothing changes.
find_program(TAVRIX_DPKG_BUILDFLAGS dpkg-buildflags)
if(TAVRIX_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
        # Run in the source folder: its file-prefix map then names the
        # source, and builds in any folder give the same program.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TAVRIX_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
            OUTPUT_VARIABLE flags
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
        set(TAVRIX_DEB_${kind} ${flags})
    endforeach()
    add_compile_options(${TAVRIX_DEB_CPPFLAGS})
    foreach(flag IN LISTS TAVRIX_DEB_CXXFLAGS)
        add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
    endforeach()
    foreach(flag IN LISTS TAVRIX_DEB_CFLAGS)
        add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flag}>")
    endforeach()
    add_link_options(${TAVRIX_DEB_LDFLAGS})
endif()
