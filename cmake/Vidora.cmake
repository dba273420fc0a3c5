# Helpers shared by every module's CMakeLists.

# vidora_version_note(<target> PRODUCT <text> DESCRIPTION <text> [FILEVERSION a.b.c.d]
#                     [ORIGINAL <name>] [COMMENTS <text>])
# Embeds the ten version strings and the four version numbers as an ELF note
# (section ".note.vidora.version", owner "Vidora", type 0x5644) that
# ReadVersionBlock / ReadFileVersion read back.
function(vidora_version_note target)
  cmake_parse_arguments(V "" "PRODUCT;DESCRIPTION;FILEVERSION;ORIGINAL;COMMENTS;COMPANY" "" ${ARGN})
  if(NOT V_FILEVERSION)
    set(V_FILEVERSION ${PROJECT_VERSION})
  endif()
  if(NOT V_ORIGINAL)
    set(V_ORIGINAL ${target})
  endif()
  if(NOT V_COMPANY)
    set(V_COMPANY "Vidora Studio")
  endif()
  string(REPLACE "." ";" parts "${V_FILEVERSION}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    list(LENGTH parts n)
  endwhile()
  list(GET parts 0 v0)
  list(GET parts 1 v1)
  list(GET parts 2 v2)
  list(GET parts 3 v3)
  set(pairs
    "CompanyName=${V_COMPANY}"
    "FileDescription=${V_DESCRIPTION}"
    "FileVersion=${V_FILEVERSION}"
    "InternalName=${target}"
    "LegalCopyright=Copyright (C) ${V_COMPANY}"
    "LegalTrademarks="
    "OriginalFilename=${V_ORIGINAL}"
    "ProductName=${V_PRODUCT}"
    "ProductVersion=${V_FILEVERSION}"
    "Comments=${V_COMMENTS}")
  set(lit "")
  foreach(p IN LISTS pairs)
    string(REPLACE "\\" "\\\\" p "${p}")
    string(REPLACE "\"" "\\\"" p "${p}")
    string(APPEND lit "\"${p}\\0\" ")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.c)
  file(GENERATE OUTPUT ${out} CONTENT
"/* Generated: the version block of ${target}. */
#include <stdint.h>
#define VIDORA_VERSION_STRINGS ${lit}
struct vidora_version_note {
  uint32_t namesz, descsz, type;
  char name[8];
  uint16_t version[4];
  char strings[sizeof(VIDORA_VERSION_STRINGS)];
};
__attribute__((section(\".note.vidora.version\"), used, aligned(4)))
static const struct vidora_version_note vidora_version_note = {
  7, (uint32_t)(8 + sizeof(VIDORA_VERSION_STRINGS)), 0x5644, \"Vidora\",
  {${v0}, ${v1}, ${v2}, ${v3}}, VIDORA_VERSION_STRINGS};
")
  target_sources(${target} PRIVATE ${out})
endfunction()

# vidora_program(<name> SOURCES ... LIBS ... PRODUCT .. DESCRIPTION .. [FILEVERSION ..])
# A program of the suite, built into the shared program folder.
function(vidora_program name)
  cmake_parse_arguments(P "" "PRODUCT;DESCRIPTION;FILEVERSION;COMMENTS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VIDORA_BIN_DIR})
  vidora_version_note(${name} PRODUCT "${P_PRODUCT}" DESCRIPTION "${P_DESCRIPTION}"
                      FILEVERSION "${P_FILEVERSION}" COMMENTS "${P_COMMENTS}")
  add_dependencies(${name} vidora_data)
  add_dependencies(vidora_programs ${name})
endfunction()

# vidora_test(<name> SOURCES ... LIBS ... [GUI] [XVFB] [LABELS ...] [TIMEOUT s]
#             [SHARDS n])
# One GoogleTest executable run by CTest. GUI tests get a QApplication
# (offscreen unless XVFB: then the DISPLAY that test.sh provides, and the lock
# x_focus); the others a QCoreApplication. Tests run with the program folder
# as a sibling so they can start the built programs. A run whose tests were
# all skipped is reported as skipped. With SHARDS, CTest runs the program as
# n tests <name>_0 ... (each a share of its cases), so a slow program spreads
# over the cores.
function(vidora_test name)
  cmake_parse_arguments(T "GUI;XVFB" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI OR T_XVFB)
    target_link_libraries(${name} PRIVATE vidora_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE vidora_testmain_core)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    VIDORA_BIN_DIR="${VIDORA_BIN_DIR}/"
    VIDORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}/")
  set(env "VIDORA_BIN_DIR=${VIDORA_BIN_DIR}/;VIDORA_TEST_DEVICES=1")
  set(lock "")
  if(T_XVFB)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
    list(APPEND T_LABELS xvfb)
    # One display for all: a window that another test maps takes the focus,
    # covers the spot a drag starts on or changes the stacking, so the tests
    # on the display never overlap.
    set(lock RESOURCE_LOCK x_focus)
  else()
    # Widgets without a display server: the offscreen platform.
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Printed by testsupport::FinishTests, only when nothing ran and nothing failed.
  set(skipped "vidora-test: every test was skipped")
  if(T_SHARDS AND T_SHARDS GREATER 1)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}_${i} COMMAND ${name})
      set_tests_properties(${name}_${i} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}"
        TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" SKIP_REGULAR_EXPRESSION "${skipped}" ${lock})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                         LABELS "${T_LABELS}" SKIP_REGULAR_EXPRESSION "${skipped}" ${lock})
  endif()
  add_dependencies(${name} vidora_data)
endfunction()

# Logic libraries must never reach Qt Widgets; vidora_check_logic_libraries()
# (called at the end of the root CMakeLists) walks their link graph.
function(vidora_logic_library target)
  set_property(GLOBAL APPEND PROPERTY VIDORA_LOGIC_LIBRARIES ${target})
endfunction()

function(_vidora_collect_links target out)
  get_property(seen GLOBAL PROPERTY _VIDORA_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _VIDORA_SEEN ${target})
  set(result "")
  if(TARGET ${target})
    get_target_property(type ${target} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(l ${target} LINK_LIBRARIES)
      if(l)
        list(APPEND libs ${l})
      endif()
    endif()
    get_target_property(il ${target} INTERFACE_LINK_LIBRARIES)
    if(il)
      list(APPEND libs ${il})
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      list(APPEND result ${lib})
      # A target seen before hands nothing back: what it links is listed
      # once already (left over from the last library, it would pile up).
      set(sub "")
      _vidora_collect_links(${lib} sub)
      list(APPEND result ${sub})
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(vidora_check_logic_libraries)
  get_property(logic GLOBAL PROPERTY VIDORA_LOGIC_LIBRARIES)
  foreach(t IN LISTS logic)
    set_property(GLOBAL PROPERTY _VIDORA_SEEN "")
    _vidora_collect_links(${t} all)
    foreach(lib IN LISTS all)
      if(lib MATCHES "Qt6?::Widgets|Qt6Widgets|Qt6?::Test")
        message(FATAL_ERROR "Logic library ${t} links ${lib}; windows belong in their own target")
      endif()
    endforeach()
  endforeach()
endfunction()
