# folio_area(NAME SOURCES files... DEPS targets...) makes the static library folio_NAME. Headers are included
# area-qualified ("fonts/font_database.hpp") from src/, so every area adds src/ as its include root. Areas are
# position-independent: the window's shared module links them as the program does.
function(folio_area name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(folio_${name} STATIC ${ARG_SOURCES})
  set_target_properties(folio_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(folio_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(folio_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# folio_tests(NAME SOURCES files... DEPS targets...) makes the GoogleTest executable NAME_tests. Tests run with
# the source folder of the corpus and the test data known through the environment.
function(folio_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name}_tests PRIVATE
    FOLIO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    FOLIO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}_tests
    PROPERTIES ENVIRONMENT "LC_ALL=C;TZ=UTC"
    DISCOVERY_TIMEOUT 60)
endfunction()

# folio_hidden_module(TARGET OUTPUT sources...) makes a shared module as the program's are made: only its entry
# points (marked visibility("default")) are exported, and the static libraries inside stay its own, so that a
# module's copies and the program's never stand in for each other; -z defs makes a missing library a link error
# rather than a failure at start.
function(folio_hidden_module target output)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs -Wl,--as-needed)
endfunction()
