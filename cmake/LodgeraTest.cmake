find_package(GTest REQUIRED)
include(GoogleTest)

# lodgera_add_test(name SOURCES ... LIBS ... LABELS ... [QT])
# A GoogleTest executable whose cases CTest lists one by one.
function(lodgera_add_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock lodgera_options)
  if(NOT T_QT)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE LODGERA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LODGERA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(env "")
  if("ui" IN_LIST T_LABELS OR T_QT)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
