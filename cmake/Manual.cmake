# The owner's manual and the licence page, made at build time and carried in the content
# bundle (doc/ beside index.html), so the window opens them from the copy it unpacks, in the
# build tree as in the package: the manual from README.md and the manual pages, the licences
# from node_modules and from dpkg's lists of the files of the libraries the program links.
include(GNUInstallDirs)
find_program(HELP2MAN_PROGRAM help2man REQUIRED)
find_program(MANDOC_PROGRAM mandoc REQUIRED)
# Debian's Python, which has python3-markdown (a python3 earlier on PATH may not).
find_program(ORVANT_DOC_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# The editor's --help and --version texts without the editor, which carries the manual.
add_executable(tk30-editor-usage ${CMAKE_SOURCE_DIR}/host/UsagePrinter.cpp ${CMAKE_SOURCE_DIR}/host/Usage.cpp)
target_include_directories(tk30-editor-usage PRIVATE ${CMAKE_BINARY_DIR}/layers/host ${CMAKE_BINARY_DIR}/host-settings)

set(ORVANT_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(ORVANT_EDITOR_SUMMARY "edit the settings of a TK-30 amplifier and keep its patches")
set(ORVANT_AMP_SUMMARY "a simulated TK-30 amplifier on MIDI")
add_custom_command(OUTPUT ${ORVANT_MAN_DIR}/tk30-editor.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANT_MAN_DIR}
  COMMAND ${HELP2MAN_PROGRAM} --no-info --no-discard-stderr --section=1 "--name=${ORVANT_EDITOR_SUMMARY}"
          --output=${ORVANT_MAN_DIR}/tk30-editor.1 $<TARGET_FILE:tk30-editor-usage>
  DEPENDS tk30-editor-usage VERBATIM)
add_custom_command(OUTPUT ${ORVANT_MAN_DIR}/tk30-virtual-amp.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANT_MAN_DIR}
  COMMAND ${HELP2MAN_PROGRAM} --no-info --section=1 "--name=${ORVANT_AMP_SUMMARY}"
          --output=${ORVANT_MAN_DIR}/tk30-virtual-amp.1 $<TARGET_FILE:tk30-virtual-amp>
  DEPENDS tk30-virtual-amp VERBATIM)

# Every library the program's targets link, as CMake found them; dpkg says whose they are.
set(linked)
foreach(target GLIB JSC WEBEXT WEBKIT RTMIDI JACK LIBZIP CRYPTO UUID CURL PORTAUDIO ALSA)
  list(APPEND linked "$<TARGET_PROPERTY:PkgConfig::${target},INTERFACE_LINK_LIBRARIES>")
endforeach()
# And those every C++ program links.
list(APPEND linked libstdc++.so.6 libgcc_s.so.1 libc.so.6 libm.so.6)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/doc-linked-libraries.txt
  CONTENT "$<JOIN:$<REMOVE_DUPLICATES:$<FILTER:${linked},EXCLUDE,^-|^$>>,\n>\n")

set(ORVANT_DOC_DIR ${ORVANT_CONTENT_DIR}/doc)
# The front-end packages in the bundle (cmake/Content.cmake), each with its licence file.
set(ORVANT_DOC_NPM jquery:LICENSE.txt jquery-ui:LICENSE.txt
  jquery-ui-touch-punch:jquery.ui.touch-punch.js
  @fontsource/roboto-condensed:LICENSE @fontsource/noto-sans-jp:LICENSE)
file(GLOB ORVANT_README_IMAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/content/doc-stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVANT_DOC_DIR}
  COMMAND ${ORVANT_DOC_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/make-docs --out ${ORVANT_DOC_DIR}
          --readme ${CMAKE_SOURCE_DIR}/README.md
          --man ${ORVANT_MAN_DIR}/tk30-editor.1 ${ORVANT_MAN_DIR}/tk30-virtual-amp.1
          --node-modules ${ORVANT_NODE_MODULES} --npm ${ORVANT_DOC_NPM}
          --libraries ${CMAKE_BINARY_DIR}/doc-linked-libraries.txt
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/content/doc-stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-docs ${CMAKE_SOURCE_DIR}/README.md ${ORVANT_README_IMAGES}
    ${ORVANT_MAN_DIR}/tk30-editor.1 ${ORVANT_MAN_DIR}/tk30-virtual-amp.1
    ${CMAKE_BINARY_DIR}/doc-linked-libraries.txt ${CMAKE_SOURCE_DIR}/package-lock.json
    ${CMAKE_SOURCE_DIR}/cmake/Manual.cmake
  COMMENT "Making the manual and the licence page"
  VERBATIM)
add_custom_target(orvant_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/content/doc-stamp)
# The same pages beside the package's other documentation.
install(DIRECTORY ${ORVANT_DOC_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tk30-editor/html)
