# Helpers shared by every folder's CMakeLists.

# Our own code builds without warnings; with NOXA_WERROR (scripts/test sets it) a warning stops the
# build, so that a new one cannot slip in. GCC 12 reports -Wmaybe-uninitialized inside the system's
# OpenMesh and C++ library headers (OpenMesh's vectors leave their elements uninitialised by
# design) where our code adds mesh elements: that one stays a warning.
option(NOXA_WERROR "Stop the build at a warning in our own code" OFF)

# noxa_warnings(<target> [DEFAULT_ONLY]): -Wall -Wextra for the target (DEFAULT_ONLY: the compiler's
# default warnings only), errors with NOXA_WERROR.
function(noxa_warnings target)
  cmake_parse_arguments(ARG "DEFAULT_ONLY" "" "" ${ARGN})
  if(NOT ARG_DEFAULT_ONLY)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  endif()
  if(NOXA_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# noxa_library(<target> [DEPS ...] [EXCLUDE <file> ...]): a static library from every .cpp/.h below
# the current folder, except the excluded files (paths relative to the folder).
# Files are globbed so that new source files only need a re-configure, not an edit here.
function(noxa_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _src "${CMAKE_CURRENT_SOURCE_DIR}/${_x}")
  endforeach()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/libs" "${PROJECT_SOURCE_DIR}")
  noxa_warnings(${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# noxa_test(<target> [GL] [QT] SOURCES ... DEPS ...): a GoogleTest binary.
# QT: links the shared Qt test main (offscreen platform, application object).
# GL: the binary needs a real X server with OpenGL and runs under xvfb-run.
function(noxa_test target)
  cmake_parse_arguments(ARG "GL;QT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  noxa_warnings(${target} DEFAULT_ONLY)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} noxa_test_support GTest::gtest GTest::gmock)
  if(ARG_GL)
    target_link_libraries(${target} PRIVATE noxa_test_main_gl)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${target}
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES LABELS gl RESOURCE_LOCK xvfb)
  elseif(ARG_QT)
    target_link_libraries(${target} PRIVATE noxa_test_main_qt)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# noxa_bench(<target> SOURCES ... DEPS ...): a Google Benchmark binary, run by scripts/bench.
function(noxa_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  noxa_warnings(${target} DEFAULT_ONLY)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} noxa_test_support benchmark::benchmark)
endfunction()

# noxa_test_folder(<prefix> DEPS ...): one test binary per "*_test.cpp" below the current folder
# (plain GoogleTest main with a Qt application object) and one per "*_gltest.cpp" (run under Xvfb).
# A file "<stem>_test.cpp" may have helper sources "<stem>_*.cpp" beside it that are not tests.
function(noxa_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB_RECURSE _gltests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_gltest.cpp")
  foreach(_t ${_tests})
    get_filename_component(_stem ${_t} NAME_WE)
    noxa_test(${prefix}_${_stem} QT SOURCES ${_t} DEPS ${ARG_DEPS})
  endforeach()
  foreach(_t ${_gltests})
    get_filename_component(_stem ${_t} NAME_WE)
    noxa_test(${prefix}_${_stem} GL SOURCES ${_t} DEPS ${ARG_DEPS})
  endforeach()
endfunction()

# noxa_fuzz_seed_test(<target> SOURCE <file> SEEDS <folder> DEPS ...): a fuzz target's source (one
# that defines LLVMFuzzerTestOneInput) behind our own main, without libFuzzer, and the test of the
# same name that feeds it every file of the seed folder once. Built only with the tests. It runs in
# the build folder and writes nothing beside its sources.
function(noxa_fuzz_seed_test target)
  cmake_parse_arguments(ARG "" "SOURCE;SEEDS" "DEPS" ${ARGN})
  if(NOT NOXA_BUILD_TESTS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCE} "${PROJECT_SOURCE_DIR}/fuzz/FuzzSeedMain.cpp")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/libs" "${PROJECT_SOURCE_DIR}")
  noxa_warnings(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  add_test(NAME ${target} COMMAND ${target} "${ARG_SEEDS}" WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
