# brevet_add_layers(<parent> <name>...): adds <parent>/<name> for every name whose folder has a CMakeLists.txt.
function(brevet_add_layers parent)
  foreach(name IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${name}/CMakeLists.txt)
      add_subdirectory(${parent}/${name})
    endif()
  endforeach()
endfunction()

# brevet_platform_layer(<name> SOURCES ... ) is called from platform/<name>/CMakeLists.txt:
# each platform layer is an object library; all of them link into the one shared libplatform.
macro(brevet_platform_layer name)
  add_library(platform_${name} OBJECT ${ARGN})
  target_include_directories(platform_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(platform PUBLIC platform_${name})
endmacro()
