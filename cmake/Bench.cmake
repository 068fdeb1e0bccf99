# Every bench/*.cpp is one benchmark program, bench_<name>; scripts/run-bench runs them all.
find_package(benchmark QUIET)
file(GLOB ORVANT_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(bench_source ${ORVANT_BENCH_SOURCES})
  get_filename_component(bench_name ${bench_source} NAME_WE)
  add_executable(bench_${bench_name} ${bench_source})
  target_link_libraries(bench_${bench_name} PRIVATE orvant_bridge)
  if(benchmark_FOUND)
    target_link_libraries(bench_${bench_name} PRIVATE benchmark::benchmark)
  endif()
  set_target_properties(bench_${bench_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()

# The floor of the start-up and idle benchmarks (bench/host-startup.bench.js,
# bench/idle.bench.js): the least GTK + WebKitGTK program that shows a page, with a JACK MIDI
# client when asked. Not a benchmark itself, so it lives beside them.
add_executable(tk30-floor-browser ${CMAKE_SOURCE_DIR}/bench/floor/FloorBrowser.cpp)
target_link_libraries(tk30-floor-browser PRIVATE PkgConfig::WEBKIT PkgConfig::JACK)
set_target_properties(tk30-floor-browser PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/floor)

# The MIDI peer and floor of bench/midi-latency.bench.js; not a benchmark of its own.
add_executable(midi-latency-peer ${CMAKE_SOURCE_DIR}/bench/floor/MidiLatencyPeer.cpp)
target_link_libraries(midi-latency-peer PRIVATE PkgConfig::RTMIDI Threads::Threads)
set_target_properties(midi-latency-peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/floor)

# The floor of bench/tcpip-read.bench.js; not a benchmark of its own.
add_executable(tcp-hex-reader ${CMAKE_SOURCE_DIR}/bench/floor/TcpHexReader.cpp)
target_link_libraries(tcp-hex-reader PRIVATE orvant_core)
set_target_properties(tcp-hex-reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/floor)

if(TARGET bench_http-download)
  target_compile_definitions(bench_http-download PRIVATE
    ORVANT_HTTP_SERVER_SCRIPT="${CMAKE_SOURCE_DIR}/tests/fixtures/http-server.js")
endif()

# The round trip over the Vorlo link runs against the simulator with the tests' helpers.
if(TARGET bench_vorlo-round-trip)
  target_link_libraries(bench_vorlo-round-trip PRIVATE orvant_test_support)
  add_dependencies(bench_vorlo-round-trip tk30-virtual-amp)
endif()

# The JACK peer and floor of bench/audio-playback.bench.js; not a benchmark of its own.
add_executable(audio-bench-peer ${CMAKE_SOURCE_DIR}/bench/floor/AudioBenchPeer.cpp)
target_link_libraries(audio-bench-peer PRIVATE orvant_test_support PkgConfig::PORTAUDIO PkgConfig::JACK)
set_target_properties(audio-bench-peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/floor)

# Network playback runs against the simulator with the tests' helpers.
if(TARGET bench_vorlo-playback)
  target_link_libraries(bench_vorlo-playback PRIVATE orvant_test_support)
  add_dependencies(bench_vorlo-playback tk30-virtual-amp)
endif()

# The screen side of bench/host-startup.bench.js: when a new window first shows something.
pkg_check_modules(BENCH_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(paint-watch ${CMAKE_SOURCE_DIR}/bench/floor/PaintWatch.cpp)
target_link_libraries(paint-watch PRIVATE PkgConfig::BENCH_X11)
set_target_properties(paint-watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/floor)

if(TARGET bench_time-stretch)
  target_link_libraries(bench_time-stretch PRIVATE orvant_test_support)
endif()

# Built by `make bench`, not with every build: no test needs them, and on two cores they were
# minutes of a fresh checkout's build.
set(orvant_bench_targets tk30-floor-browser midi-latency-peer tcp-hex-reader audio-bench-peer paint-watch)
foreach(bench_source ${ORVANT_BENCH_SOURCES})
  get_filename_component(bench_name ${bench_source} NAME_WE)
  list(APPEND orvant_bench_targets bench_${bench_name})
endforeach()
set_target_properties(${orvant_bench_targets} PROPERTIES EXCLUDE_FROM_ALL TRUE)
add_custom_target(benches)
add_dependencies(benches ${orvant_bench_targets})
