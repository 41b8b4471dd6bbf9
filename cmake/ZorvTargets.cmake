# Shared settings for the project's own targets. Third-party code does not use these,
# so it builds optimised and without sanitizers in every preset.

set(ZORV_SOURCE_ROOT "${CMAKE_SOURCE_DIR}/src")

# Unity builds (the dev preset): a target's sources compile in batches of ZORV_UNITY_BATCH, so
# that the headers they share, and the inline code those headers instantiate, are compiled
# once per batch rather than once per file. File-local names must then differ between the
# files of a target.
option(ZORV_UNITY "Compile the project's own sources in batches (unity builds)" OFF)
set(ZORV_UNITY_BATCH 16 CACHE STRING "Sources per batch of a unity build")

# The project's warnings and code generation, without the sanitizers.
function(zorv_plain_defaults target)
  # Every page of a frame larger than a page is touched in order, so that a thread whose stack
  # runs out faults in its guard page instead of stepping over it into the mapping below.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -fstack-clash-protection)
  if(ZORV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(zorv_target_defaults target)
  zorv_plain_defaults(${target})
  if(ZORV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORV_UNITY_BATCH})
    # The warning is for classes in headers; in a batch every source is an included file.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(ZORV_FUZZ)
    # Coverage for libFuzzer's guidance in every library a target links.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(ZORV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    # The instrumented binaries carry millions of relative relocations; as position-dependent
    # executables the linker resolves them, which halves the start-up of every test process.
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -no-pie)
  endif()
endfunction()

# Test code: the project's settings. (The dev preset builds all own code with -Og: with the
# sanitizers' checks in every function, -O1 took a third more of the build's time.)
function(zorv_test_defaults target)
  zorv_target_defaults(${target})
endfunction()

# zorv_component(<folder> [DEPS <targets>...] [TEST_DEPS <targets>...])
# One library per folder under src/: every .cpp below it except *_test.cpp and *_fuzz.cpp.
# Library name is the folder name with '_' turned into '-' (src/zorv_git -> zorv-git).
# The tests beside the code (*_test.cpp) make one GoogleTest binary per component; those
# named *_plain_test.cpp are left to the folder's own CMakeLists.
function(zorv_component folder)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  string(REPLACE "_" "-" lib "${folder}")
  set(dir "${ZORV_SOURCE_ROOT}/${folder}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(sources "")
  set(tests "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_plain_test\\.cpp$")
      # Built by the folder's own CMakeLists, without the sanitizers.
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND tests "${src}")
    elseif(src MATCHES "_fuzz\\.cpp$")
    else()
      list(APPEND sources "${src}")
    endif()
  endforeach()
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC "${ZORV_SOURCE_ROOT}")
    target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE "${ZORV_SOURCE_ROOT}")
    target_link_libraries(${lib} INTERFACE ${ARG_DEPS})
  endif()
  if(sources)
    zorv_target_defaults(${lib})
  endif()
  if(ZORV_BUILD_TESTS AND tests)
    set(test_target "${folder}_tests")
    add_executable(${test_target} ${tests})
    target_link_libraries(${test_target} PRIVATE ${lib} ${ARG_TEST_DEPS} zorv-testing GTest::gtest GTest::gmock)
    zorv_test_defaults(${test_target})
    gtest_discover_tests(${test_target}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "ZORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZORV_BINARY_DIR=${CMAKE_BINARY_DIR}"
      TEST_PREFIX "${folder}.")
  endif()
  if(ZORV_BUILD_TESTS)
    file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS "${dir}/*_fuzz.cpp")
    foreach(fuzz IN LISTS fuzzers)
      zorv_fuzz_target(${lib} "${fuzz}")
    endforeach()
  endif()
endfunction()

# A fuzz target defines LLVMFuzzerTestOneInput. Its committed corpus is a folder named after
# it beside the source (query_fuzz.cpp -> query_fuzz_corpus/). In the fuzz preset (ZORV_FUZZ,
# clang) it links with libFuzzer and scripts/fuzz runs it; otherwise it links with a small
# driver that replays the corpus and then mutates it for a few seconds, as a CTest test.
function(zorv_fuzz_target lib source)
  get_filename_component(name "${source}" NAME_WE)
  get_filename_component(source_dir "${source}" DIRECTORY)
  set(target "${lib}-${name}")
  add_executable(${target} "${source}")
  zorv_target_defaults(${target})
  if(ZORV_FUZZ)
    target_link_libraries(${target} PRIVATE ${lib})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ZORV_FUZZ_TARGETS "${target}=${source_dir}/${name}_corpus")
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${lib} zorv-fuzz-driver)
  add_test(NAME "fuzz.${target}" COMMAND ${target} "${source_dir}/${name}_corpus")
  set_tests_properties("fuzz.${target}" PROPERTIES ENVIRONMENT "ZORV_FUZZ_SECONDS=3")
endfunction()
