# The module libbrevet.so: the control, its factories and resources, and exactly four exported
# entry points (the version script hides everything else, template instantiations included).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(nlohmann_json REQUIRED)

add_library(brevet_module_parts OBJECT CBrevetApp.cpp CBrevetPropPage.cpp)
target_include_directories(brevet_module_parts PUBLIC ${PROJECT_SOURCE_DIR})
# BrevetDialogs.h builds Qt dialogs, so Qt Widgets is public here; the pipeline never sees it.
target_link_libraries(brevet_module_parts PUBLIC brevet_control platform_gui platform_core Qt6::Widgets
                      PRIVATE nlohmann_json::nlohmann_json)

add_library(brevet_module MODULE BrevetModule.cpp)
target_link_libraries(brevet_module PRIVATE brevet_module_parts brevet_control)
target_link_options(brevet_module PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/libbrevet.map)
set_target_properties(brevet_module PROPERTIES OUTPUT_NAME brevet LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/libbrevet.map)

# GCC marks inline variables and template statics as unique symbols, which stay exported whatever
# the version script says and keep the module from ever being unloaded. Everything linked into the
# module is built without them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(part brevet_module brevet_module_parts brevet_control brevet_device brevet_output brevet_fill
             brevet_data brevet_template)
    target_compile_options(${part} PRIVATE -fno-gnu-unique)
  endforeach()
endif()
