# tk30-virtual-amp, the amplifier simulator. Its protocol logic is a library of its own so that
# the unit tests feed it bytes without any MIDI system.
file(GLOB TK30_AMP_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/virtual-amp/*.cpp)
list(FILTER TK30_AMP_CORE_SOURCES EXCLUDE REGEX ".*/(main|MidiPortChoice|JackMidiPort|AlsaMidiPort)\\.cpp$")
add_library(tk30_amp_core STATIC ${TK30_AMP_CORE_SOURCES})
target_include_directories(tk30_amp_core PUBLIC ${CMAKE_SOURCE_DIR}/tools/virtual-amp)
# The simulator is a peer of the editor, not a part of it: of its layers only the lowest two.
target_link_libraries(tk30_amp_core PUBLIC orvant_platform orvant_core)

add_executable(tk30-virtual-amp
  ${CMAKE_SOURCE_DIR}/tools/virtual-amp/main.cpp
  ${CMAKE_SOURCE_DIR}/tools/virtual-amp/MidiPortChoice.cpp
  ${CMAKE_SOURCE_DIR}/tools/virtual-amp/JackMidiPort.cpp
  ${CMAKE_SOURCE_DIR}/tools/virtual-amp/AlsaMidiPort.cpp)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(tk30-virtual-amp PRIVATE tk30_amp_core PkgConfig::JACK PkgConfig::ALSA)
# The address map is the editor's; the simulator reads the same file.
target_compile_definitions(tk30-virtual-amp PRIVATE
  TK30_ADDRESS_MAP="${CMAKE_SOURCE_DIR}/content/html/js/config/AddressMap.json"
  TK30_VERSION="${PROJECT_VERSION}")
set_target_properties(tk30-virtual-amp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS tk30-virtual-amp RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/content/html/js/config/AddressMap.json DESTINATION share/tk30-editor)

file(GLOB TK30_AMP_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/virtual-amp/*.cpp)
if(TK30_AMP_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(tk30_virtual_amp_tests ${TK30_AMP_TESTS} ${CMAKE_SOURCE_DIR}/tests/TempHome.cpp)
  target_include_directories(tk30_virtual_amp_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tk30_virtual_amp_tests PRIVATE tk30_amp_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(tk30_virtual_amp_tests PRIVATE
    TK30_ADDRESS_MAP="${CMAKE_SOURCE_DIR}/content/html/js/config/AddressMap.json")
  gtest_discover_tests(tk30_virtual_amp_tests TEST_PREFIX "amp." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS native)
endif()
