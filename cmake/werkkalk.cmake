# Shared helpers for the test, bench and fuzz folders.

# One GoogleTest executable per area (tests/<area>/*.cpp; with ROOMS also tests/<area>/<room>/*.cpp),
# run by CTest as one test each.
function(werkkalk_test_area area)
  cmake_parse_arguments(PARSE_ARGV 1 opt "ROOMS" "" "")
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(opt_ROOMS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*/*.cpp)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  set(target test_${area})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${opt_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    WERKKALK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    WERKKALK_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${area} COMMAND ${target} --gtest_brief=1)
endfunction()
