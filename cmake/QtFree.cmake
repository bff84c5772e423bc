# The pipeline and the platform core must build without Qt: no Qt include directory in their
# compile lines and no Qt library in their link closure. brevet_check_qt_free() records, for each
# target, its transitive include directories and its link closure; the test layers_qt_free reads
# them back together with the real compile lines (compile_commands.json) and fails on any Qt.

# Link closure of a target: what it links, and transitively what those link publicly.
function(_brevet_link_closure target out)
  set(seen "")
  set(queue ${target})
  set(first TRUE)
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT TARGET ${item})
      continue()
    endif()
    set(deps "")
    if(first)
      get_target_property(deps ${item} LINK_LIBRARIES)
      set(first FALSE)
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS deps interface)
      if(NOT dep OR dep MATCHES "-NOTFOUND$")
        continue()
      endif()
      # $<LINK_ONLY:x> is still linked; other generator expressions are kept as text.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      # Links made from another directory are wrapped in ::@(directory) ... ::@ markers.
      if(dep MATCHES "^::@")
        continue()
      endif()
      list(APPEND queue ${dep})
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(brevet_check_qt_free)
  set(lines "")
  set(targets ${ARGN})
  set(checkedObjects "")
  while(targets)
    list(POP_FRONT targets target)
    if(NOT TARGET ${target})
      continue()
    endif()
    _brevet_link_closure(${target} closure)
    # The layers built into a shared library are checked as targets of their own.
    foreach(dep IN LISTS closure)
      if(TARGET ${dep})
        get_target_property(type ${dep} TYPE)
        if(type STREQUAL "OBJECT_LIBRARY" AND NOT dep IN_LIST checkedObjects)
          list(APPEND checkedObjects ${dep})
          list(APPEND targets ${dep})
        endif()
      endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourceDir} NORMALIZE OUTPUT_VARIABLE file)
        list(APPEND files ${file})
      endif()
    endforeach()
    string(JOIN "|" closureText ${closure})
    string(JOIN "|" filesText ${files})
    string(APPEND lines "target ${target}\n"
           "link ${closureText}\n"
           "include $<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,|>\n"
           "sources ${filesText}\n")
  endwhile()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/qt-free-targets.txt CONTENT "${lines}")
  add_test(NAME layers_qt_free
           COMMAND ${CMAKE_COMMAND} -DTARGETS=${PROJECT_BINARY_DIR}/qt-free-targets.txt
                   -DCOMMANDS=${PROJECT_BINARY_DIR}/compile_commands.json
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckQtFree.cmake)
endfunction()
