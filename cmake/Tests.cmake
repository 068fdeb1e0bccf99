find_package(GTest REQUIRED)
include(GoogleTest)

add_library(orvant_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/TempHome.cpp
  ${CMAKE_SOURCE_DIR}/tests/JackServer.cpp ${CMAKE_SOURCE_DIR}/tests/MidiPeer.cpp)
target_include_directories(orvant_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(orvant_test_support PUBLIC orvant_core)

file(GLOB ORVANT_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
if(ORVANT_UNIT_TESTS)
  add_executable(orvant_unit_tests ${ORVANT_UNIT_TESTS})
  target_link_libraries(orvant_unit_tests PRIVATE orvant_core orvant_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(orvant_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(orvant_unit_tests TEST_PREFIX "unit." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS native)
endif()

file(GLOB ORVANT_BRIDGE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bridge/*.cpp)
if(ORVANT_BRIDGE_TESTS)
  add_executable(orvant_bridge_tests ${ORVANT_BRIDGE_TESTS})
  target_link_libraries(orvant_bridge_tests PRIVATE orvant_core orvant_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(orvant_bridge_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(orvant_bridge_tests PRIVATE
    ORVANT_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(orvant_bridge_tests TEST_PREFIX "bridge." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS native)
endif()

include(${CMAKE_SOURCE_DIR}/cmake/NodeTests.cmake OPTIONAL)
