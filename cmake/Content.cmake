# Stages the editor content for the bundle: content/html as it is, except index.html, whose
# script tags are made from js/scripts.json (cmake/IndexPage.cmake), plus the front-end
# libraries and fonts from node_modules (installed from the lock file by scripts/install-deps).
# The bundle is made from ORVANT_CONTENT_DIR once the target orvant_content has run.
set(ORVANT_CONTENT_DIR ${CMAKE_BINARY_DIR}/content/html)
set(ORVANT_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)

file(GLOB_RECURSE ORVANT_CONTENT_FILES CONFIGURE_DEPENDS
  LIST_DIRECTORIES false RELATIVE ${CMAKE_SOURCE_DIR}/content/html ${CMAKE_SOURCE_DIR}/content/html/*)
list(TRANSFORM ORVANT_CONTENT_FILES PREPEND ${CMAKE_SOURCE_DIR}/content/html/ OUTPUT_VARIABLE ORVANT_CONTENT_FILES_ABS)
list(REMOVE_ITEM ORVANT_CONTENT_FILES index.html js/scripts.json)

# Only the faces and weights the style sheets use.
set(ORVANT_FONT_FILES
  roboto-condensed/latin-400.css
  roboto-condensed/latin-700.css
  roboto-condensed/files/roboto-condensed-latin-400-normal.woff2
  roboto-condensed/files/roboto-condensed-latin-700-normal.woff2
  noto-sans-jp/400.css)
file(GLOB ORVANT_NOTO_FILES CONFIGURE_DEPENDS
  RELATIVE ${ORVANT_NODE_MODULES}/@fontsource
  ${ORVANT_NODE_MODULES}/@fontsource/noto-sans-jp/files/noto-sans-jp-*-400-normal.woff2)
list(APPEND ORVANT_FONT_FILES ${ORVANT_NOTO_FILES})

set(ORVANT_LIBRARY_FILES
  jquery/dist/jquery.js:jquery.js
  jquery-ui/dist/jquery-ui.js:jquery-ui.js
  jquery-ui-touch-punch/jquery.ui.touch-punch.js:jquery.ui.touch-punch.js)

set(content_outputs)
set(content_commands)
foreach(file ${ORVANT_CONTENT_FILES})
  list(APPEND content_outputs ${ORVANT_CONTENT_DIR}/${file})
  list(APPEND content_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${CMAKE_SOURCE_DIR}/content/html/${file} ${ORVANT_CONTENT_DIR}/${file})
endforeach()
foreach(entry ${ORVANT_LIBRARY_FILES})
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(APPEND content_outputs ${ORVANT_CONTENT_DIR}/js/lib/${to})
  list(APPEND content_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${ORVANT_NODE_MODULES}/${from} ${ORVANT_CONTENT_DIR}/js/lib/${to})
endforeach()
foreach(file ${ORVANT_FONT_FILES})
  list(APPEND content_outputs ${ORVANT_CONTENT_DIR}/fonts/${file})
  list(APPEND content_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${ORVANT_NODE_MODULES}/@fontsource/${file} ${ORVANT_CONTENT_DIR}/fonts/${file})
endforeach()
list(APPEND content_outputs ${ORVANT_CONTENT_DIR}/index.html)
list(APPEND content_commands COMMAND ${CMAKE_COMMAND}
  -DSOURCE=${CMAKE_SOURCE_DIR}/content/html/index.html
  -DLIST=${CMAKE_SOURCE_DIR}/content/html/js/scripts.json
  -DOUTPUT=${ORVANT_CONTENT_DIR}/index.html
  -P ${CMAKE_SOURCE_DIR}/cmake/IndexPage.cmake)

if(NOT EXISTS ${ORVANT_NODE_MODULES}/jquery/dist/jquery.js)
  message(WARNING "node_modules is missing: run scripts/install-deps (or `make build`) first")
endif()

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/content/stamp
  ${content_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/content/stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/package-lock.json
    ${CMAKE_SOURCE_DIR}/cmake/Content.cmake
    ${CMAKE_SOURCE_DIR}/cmake/IndexPage.cmake
    ${ORVANT_CONTENT_FILES_ABS}
  COMMENT "Staging the editor content"
  VERBATIM)
add_custom_target(orvant_content ALL DEPENDS ${CMAKE_BINARY_DIR}/content/stamp)
