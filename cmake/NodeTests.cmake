# Content tests (node:test, no window) and end-to-end tests (the real program under Xvfb).
# scripts/run-node-test gives each file a time limit (stretched by ORVANT_TEST_TIME_SCALE, and
# where CI is set) well inside ctest's, and ends whatever a file leaves running.
find_program(NODE_EXECUTABLE node REQUIRED)
set(ORVANT_NODE_TEST ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/run-node-test)

set(ORVANT_CONTENT_TIMEOUT 600)
file(GLOB ORVANT_CONTENT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/content/*.test.js)
foreach(test_file ${ORVANT_CONTENT_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME content.${test_name}
    COMMAND ${ORVANT_NODE_TEST} --limit 120 --within ${ORVANT_CONTENT_TIMEOUT} ${test_file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(content.${test_name} PROPERTIES LABELS content TIMEOUT ${ORVANT_CONTENT_TIMEOUT}
    ENVIRONMENT "ORVANT_BUILD_DIR=${CMAKE_BINARY_DIR};ORVANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()

set(ORVANT_E2E_TIMEOUT 900)
file(GLOB ORVANT_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.js)
foreach(test_file ${ORVANT_E2E_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME e2e.${test_name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-private-shm ${ORVANT_NODE_TEST} --limit 240 --within ${ORVANT_E2E_TIMEOUT} ${test_file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e.${test_name} PROPERTIES LABELS e2e TIMEOUT ${ORVANT_E2E_TIMEOUT}
    ENVIRONMENT "ORVANT_BUILD_DIR=${CMAKE_BINARY_DIR};ORVANT_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANT_VORLO_DISCOVERY_TARGETS=127.0.0.1")
endforeach()
