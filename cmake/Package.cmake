# Desktop integration and the Debian package (`make package`): icons rendered from the SVG,
# manual pages (cmake/Manual.cmake), AppStream metadata, MIME types, and CPack's
# DEB generator with the run-time dependencies computed by dpkg-shlibdeps.
include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert)
find_program(GZIP gzip REQUIRED)

set(ORVANT_SCREENSHOT_URL "https://tarvik.invalid/tk30-editor/screenshots"
    CACHE STRING "Where the published screenshots (docs/*.png) are served, for AppStream")
set(ORVANT_PACKAGE_MAINTAINER "Tarvik <packages@tarvik.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(desktop ${CMAKE_BINARY_DIR}/desktop)
set(resources ${CMAKE_SOURCE_DIR}/host/resources)
set(metainfo com.tarvik.orvant.tk30-editor.metainfo.xml)
configure_file(${resources}/${metainfo}.in ${desktop}/${metainfo} @ONLY)
install(FILES ${desktop}/${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${resources}/tk30-editor-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME tk30-editor.xml)

set(desktop_outputs)
if(RSVG_CONVERT)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${desktop}/icons/${size}x${size}/tk30-editor.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${resources}/tk30-editor.svg
      DEPENDS ${resources}/tk30-editor.svg VERBATIM)
    list(APPEND desktop_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# A manual page per program, made from the text of its own --help and --version
# (cmake/Manual.cmake), so the two never disagree; gzip -n keeps the package reproducible.
foreach(program tk30-editor tk30-virtual-amp)
  set(page ${desktop}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop}/man
    COMMAND ${GZIP} -9nc ${ORVANT_MAN_DIR}/${program}.1 > ${page}
    DEPENDS ${ORVANT_MAN_DIR}/${program}.1)
  list(APPEND desktop_outputs ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The changelog's newest entry is this version's: a version raised without an entry (or the
# other way round) stops here rather than in a package that says two things.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tk30-editor \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with \"${changelog_top}\"; "
    "its newest entry must be for ${PROJECT_VERSION} (content/html/js/config/ProductSetting.js)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)

add_custom_command(OUTPUT ${desktop}/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${desktop}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
list(APPEND desktop_outputs ${desktop}/changelog.gz)
add_custom_target(desktop_files ALL DEPENDS ${desktop_outputs})
# The manual pages are orvant_docs' outputs: made there once, then only compressed here.
add_dependencies(desktop_files orvant_docs)
install(FILES ${desktop}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tk30-editor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tk30-editor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tarvik)
set(CPACK_PACKAGE_CONTACT ${ORVANT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor and librarian for the TK-30 guitar amplifier")
set(CPACK_PACKAGE_DESCRIPTION "Reads and edits every parameter of a TK-30 amplifier connected by USB MIDI,
writes patches, runs the tuner, keeps livesets of patches on the computer and
makes and restores backups. Includes tk30-virtual-amp, a simulated amplifier.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# WebKit finds GStreamer and the TLS module at run time, not through the linker.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "glib-networking")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
