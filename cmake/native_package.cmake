# What `cmake --install` puts under the prefix for the native program, and
# its Debian package, made by CPack's DEB generator from the same install
# rules (`cpack` in the build tree, or scripts/package_deb.sh).
include(GNUInstallDirs)

# The manual page is installed compressed, as Debian's manual pages are;
# gzip -n keeps the name and time out of it, so the package is the same on
# every build.
set(TAVRIX_MAN_PAGE ${CMAKE_BINARY_DIR}/tavrix.1.gz)
add_custom_command(OUTPUT ${TAVRIX_MAN_PAGE}
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/docs/tavrix.1
        ${TAVRIX_MAN_PAGE}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/tavrix.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(tavrix_man_page ALL DEPENDS ${TAVRIX_MAN_PAGE})

# The changelog goes compressed too, under the name Debian gives the
# changelog of a package built from its own source (a version without a
# Debian revision): changelog.gz.
set(TAVRIX_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${TAVRIX_CHANGELOG}
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
        ${TAVRIX_CHANGELOG}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(tavrix_changelog ALL DEPENDS ${TAVRIX_CHANGELOG})

install(TARGETS tavrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's and the C library's version notes (.comment) are of no use
# to the program and would go with every copy of it; as Debian's own
# packages, it ships without them.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavrix\"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR \"objcopy could not remove .comment from tavrix\")
endif()")
install(FILES ${TAVRIX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TAVRIX_CHANGELOG} ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane <tavrix@korvane.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane <tavrix@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "create and apply IPS binary patches")
# The summary above is the package's first description line; this is the
# rest, to which CPack adds the leading space of each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tavrix makes a patch in the IPS format from an unmodified and a modified
file, and applies such a patch to a copy of a file, leaving the file itself
untouched. It is the command-line edition of the Tavrix patch tool, made
for scripts: options in the usual form, an output name of your choice, and
exit codes that tell the outcome. Its info job shows what a patch holds and
the CRC32, MD5 and SHA-1 of a file before and after patching, so that a
file can be matched with the checksums a patch's page publishes.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ run-time libraries the program links, as dpkg-shlibdeps
# finds them; the architecture is dpkg's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
