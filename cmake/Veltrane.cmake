# One static library a subsystem folder, so that a folder's place in the tree says which subsystem
# it is and a subsystem builds (and is tested) without the ones above it.
#
#   veltrane_subsystem(NAME host DIRS host EXCLUDE host/diagnostics DEPS Threads::Threads)
#
# makes the target veltrane_<NAME> from every .cpp under VeltraneKit/<DIRS> (subfolders included,
# unless EXCLUDE names them), with VeltraneKit/ on the include path. ROOT names another tree of the
# same kind (the presentation models' VeltraneModel/), which then goes on the include path as well.
function(veltrane_subsystem)
  cmake_parse_arguments(S "" "NAME;ROOT" "DIRS;DEPS;EXCLUDE" ${ARGN})
  if(NOT S_ROOT)
    set(S_ROOT ${VELTRANE_KIT_DIR})
  endif()
  set(sources)
  foreach(dir IN LISTS S_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${S_ROOT}/${dir}/*.cpp" "${S_ROOT}/${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS S_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${S_ROOT}/${ex}/")
  endforeach()
  if(NOT sources)
    add_library(veltrane_${S_NAME} INTERFACE)
    target_include_directories(veltrane_${S_NAME} INTERFACE ${S_ROOT} ${VELTRANE_KIT_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(veltrane_${S_NAME} INTERFACE ${S_DEPS})
    return()
  endif()
  add_library(veltrane_${S_NAME} STATIC ${sources})
  veltrane_library_pch(veltrane_${S_NAME})
  target_include_directories(veltrane_${S_NAME} PUBLIC ${S_ROOT} ${VELTRANE_KIT_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(veltrane_${S_NAME} PUBLIC ${S_DEPS})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VeltraneGTest.cmake)

# A test program per subsystem: tests/VeltraneKit/<DIRS>/*.cpp become test_<NAME> (TREE names another
# mirrored tree, such as VeltraneModel).
# Files ending in _tshark.cpp go into test_<NAME>_tshark, labelled "tshark", since they need the
# pinned decoder; likewise _ssh.cpp ("ssh").
# Tests keep the log out of the user's home: the log file goes under the build tree. They compare
# texts byte for byte, so they run in one zone and locale whatever the shell that starts ctest.
set(VELTRANE_TEST_ENVIRONMENT "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state;TZ=UTC;LC_ALL=C.UTF-8")

function(veltrane_tests)
  cmake_parse_arguments(T "" "NAME;TREE" "DIRS;DEPS;EXCLUDE" ${ARGN})
  if(NOT T_TREE)
    set(T_TREE VeltraneKit)
  endif()
  set(all)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${T_TREE}/${dir}/*.cpp")
    list(APPEND all ${found})
  endforeach()
  foreach(ex IN LISTS T_EXCLUDE)
    list(FILTER all EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${T_TREE}/${ex}/")
  endforeach()
  set(plain ${all})
  list(FILTER plain EXCLUDE REGEX "_(tshark|ssh|secret)\\.cpp$")
  if(plain)
    add_executable(test_${T_NAME} ${plain})
    target_link_libraries(test_${T_NAME} PRIVATE ${T_DEPS} veltrane_testkit GTest::gtest GTest::gmock GTest::gtest_main)
    veltrane_gtest_tests(test_${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "${VELTRANE_TEST_ENVIRONMENT}")
  endif()
  foreach(label tshark ssh)
    set(some ${all})
    list(FILTER some INCLUDE REGEX "_${label}\\.cpp$")
    if(some)
      add_executable(test_${T_NAME}_${label} ${some})
      target_link_libraries(test_${T_NAME}_${label} PRIVATE ${T_DEPS} veltrane_testkit GTest::gtest GTest::gmock GTest::gtest_main)
      veltrane_gtest_tests(test_${T_NAME}_${label} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 300 LABELS ${label} ENVIRONMENT "${VELTRANE_TEST_ENVIRONMENT}")
    endif()
  endforeach()
endfunction()
