# The browser process `tk30-editor`, its content bundle and its installation.
include(GNUInstallDirs)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(ORVANT_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundle)
set(ORVANT_INSTALL_EXTENSION_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/tk30-editor/web-extensions)
# The same folder seen from the installed executable, for a tree installed under another prefix.
file(RELATIVE_PATH ORVANT_RELATIVE_EXTENSION_DIR ${CMAKE_INSTALL_FULL_BINDIR} ${ORVANT_INSTALL_EXTENSION_DIR})

add_executable(tk30-editor ${CMAKE_SOURCE_DIR}/host/main.cpp ${ORVANT_BUNDLE_DIR}/bundle_resources.c)
target_link_libraries(tk30-editor PRIVATE orvant_host)
# Only the libraries the browser process really calls get loaded at start.
target_link_options(tk30-editor PRIVATE -Wl,--as-needed)
# The build settings of the host, as a header (the user agent holds characters that a compiler
# command line cannot carry).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/host-settings/HostSettings.h CONTENT [[
#pragma once
#define ORVANT_LOCK_PREFIX "@ORVANT_LOCK_PREFIX@"
#define ORVANT_USER_AGENT "@ORVANT_USER_AGENT@"
#define ORVANT_VERSION "@PROJECT_VERSION@"
#define ORVANT_INSTALL_EXTENSION_DIR "@ORVANT_INSTALL_EXTENSION_DIR@"
#define ORVANT_RELATIVE_EXTENSION_DIR "@ORVANT_RELATIVE_EXTENSION_DIR@"
]] @ONLY)
target_include_directories(orvant_host PUBLIC ${CMAKE_BINARY_DIR}/host-settings)
set_target_properties(tk30-editor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tk30-editor orvant-bridge)

# The bundle zips the staged content folder (cmake/Content.cmake: content/html plus what the
# build adds), whatever it holds, as "html/..." entries; without a staging step, content/html.
if(DEFINED ORVANT_CONTENT_DIR AND TARGET orvant_content)
  set(bundle_source ${ORVANT_CONTENT_DIR})
  set(bundle_depends orvant_content ${CMAKE_BINARY_DIR}/content/stamp orvant_docs
    ${CMAKE_BINARY_DIR}/content/doc-stamp)
else()
  set(bundle_source ${CMAKE_SOURCE_DIR}/content/html)
  file(GLOB_RECURSE bundle_depends CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/html/*)
endif()
add_custom_command(OUTPUT ${ORVANT_BUNDLE_DIR}/bundle.zip
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${bundle_source} -DSTAGE=${ORVANT_BUNDLE_DIR}/stage
          -DARCHIVE=${ORVANT_BUNDLE_DIR}/bundle.zip -P ${CMAKE_SOURCE_DIR}/cmake/BundleZip.cmake
  DEPENDS ${bundle_depends} ${CMAKE_SOURCE_DIR}/cmake/BundleZip.cmake
  COMMENT "Packing the content bundle")

set(resources ${CMAKE_SOURCE_DIR}/host/resources)
add_custom_command(OUTPUT ${ORVANT_BUNDLE_DIR}/bundle_resources.c
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --target=${ORVANT_BUNDLE_DIR}/bundle_resources.c
          --sourcedir=${ORVANT_BUNDLE_DIR} --sourcedir=${resources} ${resources}/orvant.gresource.xml
  DEPENDS ${ORVANT_BUNDLE_DIR}/bundle.zip ${resources}/orvant.gresource.xml
          ${resources}/archive-name ${resources}/tk30-editor.svg
  COMMENT "Compiling the resources of tk30-editor")

# Installation: the program, its web extension, a desktop entry and the icon.
install(TARGETS tk30-editor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvant-bridge LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tk30-editor/web-extensions)
install(FILES ${CMAKE_SOURCE_DIR}/host/resources/tk30-editor.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/host/resources/tk30-editor.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
