find_package(GTest REQUIRED)
include(GoogleTest)

# Test processes that start JACK servers run with a /dev/shm of their own where the system
# allows it, so that they neither meet other runs nor use up the user's eight server places.
set(ORVANT_PRIVATE_SHM ${CMAKE_SOURCE_DIR}/scripts/with-private-shm)

add_library(orvant_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/TempHome.cpp
  ${CMAKE_SOURCE_DIR}/tests/JackServer.cpp ${CMAKE_SOURCE_DIR}/tests/MidiPeer.cpp
  ${CMAKE_SOURCE_DIR}/tests/EchoServer.cpp ${CMAKE_SOURCE_DIR}/tests/WavBuilder.cpp
  ${CMAKE_SOURCE_DIR}/tests/HttpServer.cpp ${CMAKE_SOURCE_DIR}/tests/AudioPeer.cpp
  ${CMAKE_SOURCE_DIR}/tests/VorloPeer.cpp ${CMAKE_SOURCE_DIR}/tests/VirtualAmpProcess.cpp)
target_include_directories(orvant_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(orvant_test_support PUBLIC orvant_midi orvant_net)
target_compile_definitions(orvant_test_support PRIVATE
  ORVANT_HTTP_SERVER_SCRIPT="${CMAKE_SOURCE_DIR}/tests/fixtures/http-server.js"
  ORVANT_VIRTUAL_AMP="$<TARGET_FILE:tk30-virtual-amp>")
add_dependencies(orvant_test_support tk30-virtual-amp)

# A file manager's drag of files onto the editor window, for the end-to-end tests.
add_executable(orvant-drag-source ${CMAKE_SOURCE_DIR}/tests/DragSource.cpp)
target_link_libraries(orvant-drag-source PRIVATE PkgConfig::WEBKIT)

# One process of the JACK open/send/close test, which starts several at once.
add_executable(orvant-midi-cycles ${CMAKE_SOURCE_DIR}/tests/MidiCycles.cpp)
target_link_libraries(orvant-midi-cycles PRIVATE orvant_midi)

file(GLOB ORVANT_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
if(ORVANT_UNIT_TESTS)
  # The window's size rules are pure; the rest of the host needs a display.
  add_executable(orvant_unit_tests ${ORVANT_UNIT_TESTS} ${CMAKE_SOURCE_DIR}/host/WindowControl.cpp)
  target_link_libraries(orvant_unit_tests PRIVATE orvant_modules orvant_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(orvant_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  set_target_properties(orvant_unit_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ORVANT_PRIVATE_SHM})
  target_compile_definitions(orvant_unit_tests PRIVATE
    ORVANT_MIDI_CYCLES="$<TARGET_FILE:orvant-midi-cycles>")
  add_dependencies(orvant_unit_tests orvant-midi-cycles)
  # Test bodies are built without optimisation: they are not what is measured, and optimising
  # them was a fifth of a fresh build on two cores. What they exercise keeps its flags.
  target_compile_options(orvant_unit_tests PRIVATE -O0)
  # A test that starts discovery without aiming it still sends only to 127.0.0.1.
  gtest_discover_tests(orvant_unit_tests TEST_PREFIX "unit." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS native ENVIRONMENT "ORVANT_VORLO_DISCOVERY_TARGETS=127.0.0.1")
endif()

file(GLOB ORVANT_BRIDGE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bridge/*.cpp)
if(ORVANT_BRIDGE_TESTS)
  add_executable(orvant_bridge_tests ${ORVANT_BRIDGE_TESTS})
  target_link_libraries(orvant_bridge_tests PRIVATE orvant_bridge orvant_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(orvant_bridge_tests PRIVATE -O0)
  target_include_directories(orvant_bridge_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(orvant_bridge_tests PRIVATE
    ORVANT_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  set_target_properties(orvant_bridge_tests PROPERTIES CROSSCOMPILING_EMULATOR ${ORVANT_PRIVATE_SHM})
  gtest_discover_tests(orvant_bridge_tests TEST_PREFIX "bridge." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS native ENVIRONMENT "ORVANT_VORLO_DISCOVERY_TARGETS=127.0.0.1")
endif()

include(${CMAKE_SOURCE_DIR}/cmake/NodeTests.cmake)

# The layers refuse an upward include: each row is a target, a header and whether a source of
# that target may include it. Every row is a probe object library, built only by the test, which
# builds the two groups of probes at once.
set(ORVANT_LAYER_PROBES
  "orvant_core midi/MIDIClient.h refused"
  "orvant_core core/Json.h allowed"
  "orvant_core gtk/gtk.h refused"
  "orvant_core webkit2/webkit2.h refused"
  "orvant_core RtMidi.h refused"
  "orvant_modules gtk/gtk.h refused"
  "orvant_midi RtMidi.h allowed"
  "orvant_platform modules/ModuleTable.h refused"
  "orvant_midi modules/midi/MIDIServices.h refused"
  "orvant_net midi/MIDIClient.h refused"
  "orvant_audio midi/MIDIClient.h refused"
  "orvant_net audio/AudioOutputStream.h allowed"
  "orvant_audio net/Socket.h refused"
  "orvant_midi net/Socket.h refused"
  "orvant_modules midi/MIDIClient.h allowed"
  "orvant_modules bridge/_CefApp.h refused"
  "orvant_bridge host/MainWindow.h refused"
  "orvant_host modules/ModuleTable.h refused"
  "orvant_host bridge/_CefApp.h refused"
  "tk30_amp_core midi/MIDIClient.h refused"
  "tk30_amp_core platform/AtomicFile.h allowed")
set(probe_rows "")
set(probe_number 0)
add_custom_target(layer_probes_allowed)
add_custom_target(layer_probes_refused)
foreach(row IN LISTS ORVANT_LAYER_PROBES)
  separate_arguments(fields UNIX_COMMAND "${row}")
  list(GET fields 0 probe_target)
  list(GET fields 1 probe_header)
  list(GET fields 2 probe_expect)
  math(EXPR probe_number "${probe_number} + 1")
  set(probe_source ${CMAKE_BINARY_DIR}/layer-probes/probe${probe_number}.cpp)
  file(CONFIGURE OUTPUT ${probe_source} CONTENT "#include \"@probe_header@\"\n" @ONLY)
  add_library(layer_probe${probe_number} OBJECT EXCLUDE_FROM_ALL ${probe_source})
  target_link_libraries(layer_probe${probe_number} PRIVATE ${probe_target})
  add_dependencies(layer_probes_${probe_expect} layer_probe${probe_number})
  list(APPEND probe_rows "layer_probe${probe_number}:${probe_header}:${probe_expect}")
endforeach()
list(JOIN probe_rows "," probe_rows)
add_test(NAME layers.upward_includes COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR} "-DPROBES=${probe_rows}"
  -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake)
set_tests_properties(layers.upward_includes PROPERTIES LABELS native)

# The README's table of the layers says what cmake/Layers.cmake declares.
get_property(layer_uses GLOBAL PROPERTY ORVANT_LAYER_USES)
list(JOIN layer_uses "," layer_uses)
add_test(NAME layers.readme_table COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md
  "-DLAYERS=${layer_uses}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerTable.cmake)
set_tests_properties(layers.readme_table PROPERTIES LABELS native)

# No file circles: no header-and-source unit needs, around any loop, a unit that needs it.
get_property(native_folders GLOBAL PROPERTY ORVANT_LAYERS)
list(JOIN native_folders "," native_folders)
add_test(NAME layers.include_circles
  COMMAND ${ORVANT_NODE_TEST} --limit 60 --within 120 ${CMAKE_SOURCE_DIR}/tests/layers/include-circles.test.js
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(layers.include_circles PROPERTIES LABELS native TIMEOUT 120
  ENVIRONMENT "ORVANT_NATIVE_FOLDERS=${native_folders}")
