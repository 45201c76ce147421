# Install rules and the Debian package (bash scripts/package.sh).
#
#   bin/                      tarnwick, hanasim, hdbcli, tarnwick-demodata, tarnwick-tracewriter
#   share/tarnwick/           ico, snd, the example custom KPIs (sql), ContextSQLs and
#                             SQL browser scripts (scripts); the program finds them from
#                             bin/../share/tarnwick and keeps the user's files in
#                             ~/.config/tarnwick
#   share/applications, share/icons/hicolor, share/metainfo: menu entry, icon, AppStream
include(GNUInstallDirs)

set(TARNWICK_APP_ID org.tarnwick.TarnwickCharts)
set(TARNWICK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tarnwick)

install(TARGETS tarnwick hanasim hdbcli tarnwick-demodata tarnwick-tracewriter
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ico ${PROJECT_SOURCE_DIR}/resources/snd
                  ${PROJECT_SOURCE_DIR}/sql ${PROJECT_SOURCE_DIR}/ContextSQLs
        DESTINATION ${TARNWICK_DATA_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scripts/monitoring/ DESTINATION ${TARNWICK_DATA_DIR}/scripts)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TARNWICK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TARNWICK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/${size}x${size}/tarnwick.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick Charts")
set(CPACK_PACKAGE_CONTACT "Tarnwick Charts developers <dev@tarnwick-charts.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Load history charts and SQL consoles for SAP HANA administrators")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick Charts draws the load history of every host and service of a SAP HANA\n"
    "system on one zoomable time axis, with custom KPIs as SQL in YAML files and any\n"
    "number of SQL consoles. It also reads SQLite files and nameserver history traces.\n"
    "The package holds hanasim, a HANA server for tests and demos, and the client hdbcli.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnwick-charts.example.org")
# the libraries the programs link, found by dpkg-shlibdeps
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# loaded at run time, so dpkg-shlibdeps cannot see them: sound output of the alerts
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt5multimedia5-plugins")
include(CPack)
