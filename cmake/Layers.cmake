# brevet_add_layers(<parent> <name>...): adds <parent>/<name> for every name, in the order given.
function(brevet_add_layers parent)
  foreach(name IN LISTS ARGN)
    add_subdirectory(${parent}/${name})
  endforeach()
endfunction()

# brevet_platform_layer(<library> <name> SOURCES...) is called from platform/<layer>/CMakeLists.txt:
# each platform layer is an object library whose code goes into one of the shared platform
# libraries (platform_core or platform_gui, see platform/CMakeLists.txt); what the layer links
# privately, that library links privately.
macro(brevet_platform_layer library name)
  add_library(platform_${name} OBJECT ${ARGN})
  target_include_directories(platform_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${library} PRIVATE platform_${name})
endmacro()
