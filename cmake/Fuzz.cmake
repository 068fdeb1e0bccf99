# Fuzz targets: tests/fuzz/<name>.cpp, each one LLVMFuzzerTestOneInput, with a small seed corpus
# in tests/fuzz/corpus/<name>/. Every build has fuzz_replay_<name>, the target with a main() that
# runs it over its corpus, as the test fuzz.<name>: a crash found once stays found. With
# ORVANT_FUZZ (clang) the build also has fuzz_<name>, the libFuzzer executable that `make fuzz`
# runs. A new codec adds a row here and a corpus folder.
set(ORVANT_FUZZ_TARGETS
  midi_output_parser
  midi_input_parser
  json_arguments
  text_conversions
  unzip
  settings_store
  sysex_assembler
  vorlo_midi_packets
  vorlo_discovery_reply)
set(ORVANT_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)

add_custom_target(fuzz_targets)
foreach(name IN LISTS ORVANT_FUZZ_TARGETS)
  add_executable(fuzz_replay_${name} ${ORVANT_FUZZ_DIR}/${name}.cpp ${ORVANT_FUZZ_DIR}/ReplayMain.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE orvant_midi orvant_net tk30_amp_core)
  add_test(NAME fuzz.${name} COMMAND fuzz_replay_${name} ${ORVANT_FUZZ_DIR}/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "native;fuzz" TIMEOUT 120)
  if(ORVANT_FUZZ)
    add_executable(fuzz_${name} ${ORVANT_FUZZ_DIR}/${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE orvant_midi orvant_net tk30_amp_core)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets fuzz_${name})
  endif()
endforeach()
