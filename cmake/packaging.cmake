# Installation layout and the Debian package (cpack -G DEB): the executables, the desktop
# file and the icons; the shared-library dependencies are read from the binaries.
include(GNUInstallDirs)
install(TARGETS kalvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Started by `kalvo serve` (which looks beside itself, then here); not a command of its own.
install(TARGETS kalvo-serve RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velmo-kalvo)
if(KALVO_DESKTOP_BUILT)
  install(TARGETS velmo-kalvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/velmo-kalvo.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(icon_dir ${PROJECT_SOURCE_DIR}/src/shell/icons)
  install(FILES ${icon_dir}/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
          RENAME velmo-kalvo.png)
  install(FILES ${icon_dir}/128x128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
          RENAME velmo-kalvo.png)
  install(FILES ${icon_dir}/128x128@2x.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME velmo-kalvo.png)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo-kalvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR marvex)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmo Kalvo — Archicad Classification Converter")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts SECClasS V2, bSPT WBS and custom classification workbooks into Archicad classification XML. The desktop application velmo-kalvo and the kalvo command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "marvex <suporte@marvex.pt>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web process sandbox needs bubblewrap and the D-Bus proxy (libwebkit2gtk depends on them
# too; named here because the sandbox is ours to turn on).
# libcurl and libarchive are opened by soname when an update is checked or installed, so the
# binaries do not name them and shlibdeps cannot see them (7.85 brings the protocol lists by
# name that the updater sets). libxlsxwriter is opened the same way when the Archicad import
# writes a workbook.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, libcurl4 (>= 7.85.0), libarchive13 (>= 3.0.4), libxlsxwriter4 (>= 1.1.4)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
