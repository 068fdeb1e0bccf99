# Builds the probes of cmake/Tests.cmake and checks that the build refuses exactly the includes
# it should, for the reason it should: the header is not on the layer's include paths.
string(REPLACE "," ";" probes "${PROBES}")
set(failures "")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4 --target layer_probes_allowed
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  string(APPEND failures "the allowed includes should build:\n${output}\n")
endif()

# Every refused probe is built, one failure after another.
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  set(keep_going -k)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4 --target layer_probes_refused
  -- ${keep_going} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
foreach(probe IN LISTS probes)
  string(REPLACE ":" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 header)
  list(GET fields 2 expect)
  string(REPLACE "layer_" "" source ${target})
  if(expect STREQUAL "refused"
     AND NOT output MATCHES "${source}\\.cpp:[0-9:]+ fatal error: ${header}: No such file"
     AND NOT output MATCHES "${source}\\.cpp:[0-9:]+ fatal error: '${header}' file not found")
    string(APPEND failures "${target} should fail on a missing ${header}\n")
  endif()
endforeach()
if(failures)
  string(APPEND failures "${output}\n")
endif()

# A relative path would walk around the include roots.
file(GLOB_RECURSE sources ${SOURCE_DIR}/core/* ${SOURCE_DIR}/platform/* ${SOURCE_DIR}/midi/*
  ${SOURCE_DIR}/net/* ${SOURCE_DIR}/audio/* ${SOURCE_DIR}/modules/* ${SOURCE_DIR}/bridge/*
  ${SOURCE_DIR}/host/* ${SOURCE_DIR}/tools/*)
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(lines)
    string(APPEND failures "${source}: ${lines}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
