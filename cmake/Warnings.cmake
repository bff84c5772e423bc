add_compile_options(-Wall -Wextra)
# GCC 12 at -O3 (the Release build) warns of overlapping copies inside std::string when a literal is
# added to a string: a known false positive of that compiler, gone in GCC 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(BREVET_WERROR)
  add_compile_options(-Werror)
endif()
if(BREVET_SANITIZE)
  # GCC's "undefined" leaves out a double cast to an integer that cannot hold it: named on its own.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(BREVET_FUZZ)
  # Coverage feedback for the code under the fuzz targets, and the sanitizers they run with.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
