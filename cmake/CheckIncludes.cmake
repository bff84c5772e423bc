# cmake -DSOURCE_DIR=<source root> -P CheckIncludes.cmake
# Fails when a source includes a header of a folder that its own folder may not include: every
# folder of code has its line below, bottom-up, and names only folders of lines above its own, so
# no include runs up a layer and no two folders include each other. A new folder needs its line.

cmake_minimum_required(VERSION 3.25)
set(core "platform/codepage platform/file platform/xml platform/draw")
set(pipeline "brevet/template brevet/data brevet/fill brevet/output")
set(rules
  "platform/codepage:"
  "platform/file: platform/codepage"
  "platform/draw:"
  "platform/xml: platform/codepage platform/file"
  "platform/registry: platform/codepage platform/file"
  "platform/profile: platform/codepage platform/file"
  "platform/zones: platform/registry platform/codepage"
  "platform/com: platform/registry platform/codepage platform/file"
  "platform/gdi: platform/draw platform/codepage platform/file"
  "platform/ui: platform/gdi platform/com platform/registry ${core}"
  "platform/browser: platform/ui platform/gdi platform/com platform/zones platform/registry platform/profile ${core}"
  "platform:"
  # The pipeline sees the Qt-free core only, and not the registry: what it needs of the machine
  # comes through brevet/device.
  "brevet/template: ${core}"
  "brevet/data: ${core}"
  "brevet/fill: brevet/template brevet/data ${core}"
  "brevet/output: brevet/fill brevet/template brevet/data ${core}"
  "brevet/device: ${pipeline} platform/gdi platform/ui platform/registry ${core}"
  "brevet/control: brevet/device ${pipeline} platform/ui platform/gdi platform/com platform/registry ${core}"
  "tools/common: ${core}"
  "tools/brevet: tools/common brevet/control brevet/device ${pipeline} platform/ui platform/gdi platform/com platform/registry ${core}"
  "tools/designer: tools/common brevet/device ${pipeline} platform/ui platform/gdi platform/registry ${core}"
  # The workstation program never includes the module: it loads it as pages do.
  "client: platform/browser platform/ui platform/gdi platform/zones platform/registry platform/profile ${core}"
  "packaging: client")

set(failures "")
set(known "")
foreach(rule IN LISTS rules)
  string(REGEX MATCH "^([^:]+):(.*)$" matched "${rule}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" allowedText)
  separate_arguments(allowed UNIX_COMMAND "${allowedText}")
  foreach(other IN LISTS allowed)
    if(NOT other IN_LIST known)
      list(APPEND failures "the rules: ${folder} names ${other}, which is not a folder below it")
    endif()
  endforeach()
  list(APPEND known ${folder})
  set(allowed_${folder} ${allowed})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/brevet/*.h ${SOURCE_DIR}/brevet/*.cpp
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/client/*.h ${SOURCE_DIR}/client/*.cpp
     ${SOURCE_DIR}/packaging/*.h ${SOURCE_DIR}/packaging/*.cpp)
list(LENGTH sources checked)
foreach(source IN LISTS sources)
  cmake_path(GET source PARENT_PATH folder)
  if(NOT folder IN_LIST known)
    list(APPEND failures "${source}: the folder ${folder} has no line in cmake/CheckIncludes.cmake")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+/[^\">]+[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
    cmake_path(GET header PARENT_PATH headerFolder)
    # Only the project's own folders are judged; system headers have folders too (<cups/cups.h>).
    if(NOT headerFolder IN_LIST known OR headerFolder STREQUAL folder)
      continue()
    endif()
    if(NOT headerFolder IN_LIST allowed_${folder})
      list(APPEND failures "${source}: ${folder} may not include ${header}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found below ${SOURCE_DIR}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "${checked} sources, every include runs down the layers")
