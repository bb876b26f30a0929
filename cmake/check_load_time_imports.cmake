cmake_minimum_required(VERSION 3.16)
# Fails when PROGRAM imports at load time a library that is not in ALLOWED,
# naming each such library; for a user-interface library it names each
# function: a function of the window belongs in ui/ui_entry_points.h, which
# binds it on first use; the batch run's own code keeps to the kernel. A
# library that the program needs at start-up must be one that the system
# loads from its own folder whatever lies beside the program (its known
# libraries), and each one more costs every start.
# Run as: cmake -DOBJDUMP=... -DPROGRAM=... -DALLOWED=a.dll;b.dll -P <this file>
set(UI_LIBRARIES user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll)
string(TOLOWER "${ALLOWED}" allowed)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the import table of ${PROGRAM}")
endif()

# objdump lists each library as "DLL Name: X" followed by lines of
# "vma  hint  name", ending at an empty line.
string(REPLACE "\n" ";" lines "${dump}")
set(library "")
set(offending "")
set(unexpected "")
foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
        string(TOLOWER "${CMAKE_MATCH_1}" library)
        if(NOT library IN_LIST allowed AND NOT library IN_LIST UI_LIBRARIES)
            list(APPEND unexpected "${library}")
        endif()
    elseif(line MATCHES "^[ \t]*$")
        set(library "")
    elseif(library IN_LIST UI_LIBRARIES AND NOT library IN_LIST allowed
           AND line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND offending "${library}: ${CMAKE_MATCH_1}")
    endif()
endforeach()
if(offending)
    list(JOIN offending "\n  " listed)
    message(FATAL_ERROR "${PROGRAM} imports user-interface functions at load time "
        "(the window's belong in ui/ui_entry_points.h; a batch run may call none):\n  ${listed}")
endif()
if(unexpected)
    list(JOIN unexpected ", " listed)
    message(FATAL_ERROR "${PROGRAM} imports libraries at load time beyond ${ALLOWED}: ${listed}")
endif()
