# libFuzzer targets are built with clang (the main build uses g++) and run by
# ctest for a bounded time.
#
# tarnwick_fuzz_target(<test name> BINARY <file name> SOURCES <files...>
#                      DEPENDS <headers...> [INCLUDES <folders...>] [FLAGS <flags...>]
#                      [DICT <dictionary>])
# The seeds come from the calling folder's "seeds"; without clang nothing is built.
find_program(TARNWICK_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)

function(tarnwick_fuzz_target name)
  cmake_parse_arguments(F "" "BINARY;DICT" "SOURCES;DEPENDS;INCLUDES;FLAGS" ${ARGN})
  if(NOT TARNWICK_CLANGXX)
    message(STATUS "clang++ not found: the fuzz target ${name} is not built")
    return()
  endif()
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${F_BINARY})
  set(includes "")
  foreach(dir ${F_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${TARNWICK_CLANGXX} -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -fPIC ${F_FLAGS} -I${PROJECT_SOURCE_DIR}/src ${includes} ${F_SOURCES} -o ${bin}
    DEPENDS ${F_SOURCES} ${F_DEPENDS}
    COMMENT "Building the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name}_target ALL DEPENDS ${bin})
  set(dict "")
  if(F_DICT)
    set(dict "-dict=${F_DICT}")
  endif()
  add_test(NAME ${name}
    COMMAND sh -c "mkdir -p corpus && exec \"$0\" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $1 corpus \"$2\""
            ${bin} "${dict}" ${CMAKE_CURRENT_SOURCE_DIR}/seeds
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 180)
endfunction()
