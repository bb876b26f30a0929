# The version from ui/version.h, the one place it is written (the about box
# and the version resource take it from there too):
#   TAVRIX_VERSION_MAJOR, TAVRIX_VERSION_MINOR
#   TAVRIX_VERSION_LABEL  0.71, as the about box shows it (two-digit minor)
#   TAVRIX_VERSION_FULL   0.71.0.0, as the version resource holds it
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../ui/version.h tavrix_version_lines
    REGEX "^#define VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*VERSION_MAJOR ([0-9]+).*" "\\1" TAVRIX_VERSION_MAJOR "${tavrix_version_lines}")
string(REGEX REPLACE ".*VERSION_MINOR ([0-9]+).*" "\\1" TAVRIX_VERSION_MINOR "${tavrix_version_lines}")
if(TAVRIX_VERSION_MINOR LESS 10)
    set(TAVRIX_VERSION_LABEL "${TAVRIX_VERSION_MAJOR}.0${TAVRIX_VERSION_MINOR}")
else()
    set(TAVRIX_VERSION_LABEL "${TAVRIX_VERSION_MAJOR}.${TAVRIX_VERSION_MINOR}")
endif()
set(TAVRIX_VERSION_FULL "${TAVRIX_VERSION_MAJOR}.${TAVRIX_VERSION_MINOR}.0.0")
# A new version number configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../ui/version.h)
