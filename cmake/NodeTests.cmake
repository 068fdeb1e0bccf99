# Content tests (node:test, no window) and end-to-end tests (the real program under Xvfb).
find_program(NODE_EXECUTABLE node REQUIRED)

file(GLOB ORVANT_CONTENT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/content/*.test.js)
foreach(test_file ${ORVANT_CONTENT_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME content.${test_name} COMMAND ${NODE_EXECUTABLE} --test ${test_file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(content.${test_name} PROPERTIES LABELS content
    ENVIRONMENT "ORVANT_BUILD_DIR=${CMAKE_BINARY_DIR};ORVANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()

file(GLOB ORVANT_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.js)
foreach(test_file ${ORVANT_E2E_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME e2e.${test_name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-private-shm ${NODE_EXECUTABLE} --test --test-concurrency=1 ${test_file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e.${test_name} PROPERTIES LABELS e2e TIMEOUT 900
    ENVIRONMENT "ORVANT_BUILD_DIR=${CMAKE_BINARY_DIR};ORVANT_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANT_VORLO_DISCOVERY_TARGETS=127.0.0.1")
endforeach()
