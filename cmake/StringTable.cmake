# Generates everything the string table is used through from res/messages.txt, so that none can
# drift from it: the MessageId enum that code names texts by (message_ids.h), an .rc STRINGTABLE
# for the Windows module and a C++ table for POSIX builds.
set(KESTOV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KESTOV_GENERATED_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/messages.txt)

file(STRINGS ${CMAKE_SOURCE_DIR}/res/messages.txt kestov_message_lines ENCODING UTF-8)
set(kestov_rc "// Generated from res/messages.txt; do not edit.\nSTRINGTABLE\nBEGIN\n")
set(kestov_inc "// Generated from res/messages.txt; do not edit.\n")
set(kestov_ids "// Generated from res/messages.txt; do not edit.\n// The ids of the string table's texts.\n#pragma once\n\nenum MessageId : unsigned {\n")
foreach(line IN LISTS kestov_message_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\t([A-Z][A-Z0-9_]*)\t(.*)$")
    message(FATAL_ERROR "res/messages.txt: bad line: ${line}")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(text "${CMAKE_MATCH_3}")
  string(APPEND kestov_ids "  MSG_${name} = ${id},\n")
  if(text STREQUAL "")
    continue()
  endif()
  # .rc strings double their quotes; C++ strings escape them.
  string(REPLACE "\"" "\"\"" rc_text "${text}")
  string(REPLACE "\"" "\\\"" cpp_text "${text}")
  string(APPEND kestov_rc "  ${id}, L\"${rc_text}\"\n")
  string(APPEND kestov_inc "{${id}, u\"${cpp_text}\"},\n")
endforeach()
string(APPEND kestov_rc "END\n")
string(APPEND kestov_ids "};\n")
file(CONFIGURE OUTPUT ${KESTOV_GENERATED_DIR}/strings.rc CONTENT "${kestov_rc}" @ONLY)
file(CONFIGURE OUTPUT ${KESTOV_GENERATED_DIR}/strings.inc CONTENT "${kestov_inc}" @ONLY)
file(CONFIGURE OUTPUT ${KESTOV_GENERATED_DIR}/message_ids.h CONTENT "${kestov_ids}" @ONLY)

# The manifest goes into the module without its comments and layout (about half its bytes).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/res/kestov-sfx.manifest)
file(READ ${CMAKE_SOURCE_DIR}/res/kestov-sfx.manifest kestov_manifest)
string(REGEX REPLACE "<!--[^>]*-->" "" kestov_manifest "${kestov_manifest}")
string(REGEX REPLACE ">[ \t\r\n]+" ">" kestov_manifest "${kestov_manifest}")
string(REGEX REPLACE "[ \t\r\n]+" " " kestov_manifest "${kestov_manifest}")
string(REPLACE " />" "/>" kestov_manifest "${kestov_manifest}")
string(STRIP "${kestov_manifest}" kestov_manifest)
file(CONFIGURE OUTPUT ${KESTOV_GENERATED_DIR}/kestov-sfx.packed.manifest
     CONTENT "${kestov_manifest}" @ONLY)

# The resource compiler's inputs include each other; the build knows only the file it was given,
# so every .rc of res/ also depends on the files it includes (templates, string table, art).
set(KESTOV_RC_INCLUDES
    ${CMAKE_SOURCE_DIR}/res/dialogs.rc ${CMAKE_SOURCE_DIR}/res/license.rc
    ${CMAKE_SOURCE_DIR}/res/resource.h ${CMAKE_SOURCE_DIR}/res/window_classes.h
    ${CMAKE_SOURCE_DIR}/res/side.bmp
    ${CMAKE_SOURCE_DIR}/res/kestov.ico ${KESTOV_GENERATED_DIR}/kestov-sfx.packed.manifest
    ${KESTOV_GENERATED_DIR}/strings.rc ${KESTOV_GENERATED_DIR}/kestov_version.h)
function(kestov_rc_depends)
  foreach(rc IN LISTS ARGN)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${KESTOV_RC_INCLUDES}")
  endforeach()
endfunction()
