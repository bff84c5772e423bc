add_compile_options(-Wall -Wextra)
if(BREVET_WERROR)
  add_compile_options(-Werror)
endif()
if(BREVET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BREVET_FUZZ)
  # Coverage feedback for the code under the fuzz targets, and the sanitizers they run with.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
