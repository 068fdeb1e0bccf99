# The layers of the native code, each one static library orvant_<name> built from the folder of
# the same name. A layer is declared after every layer it uses, so the order of the calls below
# is the dependency direction, and the build enforces it twice:
# - DEPENDS may name only layers declared before (lower) ones;
# - a layer's sources see, as include roots, only their own folder and those of the layers they
#   use: each layer has a folder build/layers/<name>/ holding one link, <name> -> the source
#   folder, so "midi/MIDIClient.h" is no file at all for a source of core/.
# The table in the README's layout section lists the same layers.
# orvant_layer(<name> [DEPENDS <lower layer>...] [LIBS <library>...] [EXCLUDE <file name>...])
function(orvant_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "DEPENDS;LIBS;EXCLUDE")
  get_property(lower GLOBAL PROPERTY ORVANT_LAYERS)
  foreach(dep IN LISTS layer_DEPENDS)
    if(NOT dep IN_LIST lower)
      message(FATAL_ERROR "layer ${name} uses ${dep}, which is not a lower layer")
    endif()
  endforeach()

  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${name} ${root}/${name} SYMBOLIC)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  foreach(excluded IN LISTS layer_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${name}/${excluded}$")
  endforeach()
  if(NOT sources)
    # A layer that has no code yet still has its target, so that others can name it.
    set(sources ${CMAKE_BINARY_DIR}/layers/empty.cpp)
    file(WRITE ${CMAKE_BINARY_DIR}/layers/empty.cpp "")
  endif()

  add_library(orvant_${name} STATIC ${sources})
  target_include_directories(orvant_${name} PUBLIC ${root})
  list(TRANSFORM layer_DEPENDS PREPEND orvant_ OUTPUT_VARIABLE dep_targets)
  target_link_libraries(orvant_${name} PUBLIC ${dep_targets} ${layer_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVANT_LAYERS ${name})
  list(JOIN layer_DEPENDS " " uses)
  set_property(GLOBAL APPEND PROPERTY ORVANT_LAYER_USES "${name}:${uses}")
endfunction()

orvant_layer(core LIBS PkgConfig::GLIB nlohmann_json::nlohmann_json Threads::Threads)
orvant_layer(platform DEPENDS core LIBS PkgConfig::LIBZIP)
orvant_layer(midi DEPENDS platform core LIBS PkgConfig::RTMIDI PkgConfig::JACK)
orvant_layer(audio DEPENDS platform core LIBS PkgConfig::PORTAUDIO PkgConfig::ALSA PkgConfig::JACK
  PkgConfig::SAMPLERATE PkgConfig::SOUNDTOUCH)
# The network audio streams implement audio's stream interfaces.
orvant_layer(net DEPENDS audio platform core LIBS PkgConfig::CURL)
orvant_layer(modules DEPENDS net audio midi platform core
  LIBS PkgConfig::CRYPTO PkgConfig::UUID)
target_compile_definitions(orvant_modules PUBLIC ORVANT_KIV_PASSPHRASE="${ORVANT_KIV_PASSPHRASE}")
# The web extension without its entry point, which the module liborvant-bridge.so adds.
orvant_layer(bridge DEPENDS modules platform core LIBS PkgConfig::JSC ${CMAKE_DL_LIBS}
  EXCLUDE WebExtension.cpp)
# The browser process without main(), which the executable tk30-editor adds.
orvant_layer(host DEPENDS platform core LIBS PkgConfig::WEBKIT EXCLUDE main.cpp)
