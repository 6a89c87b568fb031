# What gets installed, and the two Debian packages `make package` writes with CPack:
#   lodgera              the program (bin/lodgera), its module and assets, its desktop entry,
#                        metainfo and icons
#   lodgera-sync-server  the sync service, its systemd unit, its settings and the maintainer
#                        scripts that give it a user of its own
# Tests, benchmarks and tools are not installed. Paths are relative to the prefix (/usr for the
# packages), except the service's settings, which live in /etc.

set(packaging ${PROJECT_SOURCE_DIR}/packaging)

if(LODGERA_UI)
  # The build tree's program is lodgera_app; on PATH it is lodgera.
  install(PROGRAMS $<TARGET_FILE:lodgera_app> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME lodgera COMPONENT desktop)
  install(TARGETS app LIBRARY DESTINATION ${LODGERA_MODULE_INSTALL_DIR} COMPONENT desktop)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${LODGERA_ASSETS_INSTALL_DIR} COMPONENT desktop
    PATTERN README.md EXCLUDE)
  install(FILES ${packaging}/${LODGERA_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT desktop)
  install(FILES ${packaging}/${LODGERA_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    COMPONENT desktop)
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/lodgera-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${LODGERA_DESKTOP_ID}.png
      COMPONENT desktop)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/lodgera.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${LODGERA_DESKTOP_ID}.svg COMPONENT desktop)
endif()

if(TARGET lodgera-sync-server)
  install(TARGETS lodgera-sync-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # systemd looks in <prefix>/lib/systemd/system, never in a multiarch folder.
  install(FILES ${packaging}/server/lodgera-sync-server.service DESTINATION lib/systemd/system COMPONENT server)
  install(FILES ${packaging}/server/sync-server.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/lodgera-sync-server
    COMPONENT server)
endif()

if(NOT LODGERA_PACKAGE_BUILD)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lodgera)
set(CPACK_PACKAGE_VENDOR velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT velmora)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop server)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LODGERA_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lodgera.app/)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link are found by dpkg-shlibdeps; what is loaded at run time
# without being linked is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped binaries in the packages, their debugging information in -dbgsym ones beside them.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME lodgera)
string(REPLACE "{version}" "${PROJECT_VERSION}" CPACK_DEBIAN_DESKTOP_FILE_NAME "${LODGERA_DEB_FILE_NAME}")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "front desk for small hotels and guesthouses
Lodgera keeps rooms, guests, bookings, extra charges and payments; checks
guests in and out; prints folios, confirmations and registration cards;
shows the day's figures and reports; imports, exports, backs up and
restores; and keeps several desks in step through end-to-end-encrypted
sync.")
# QtKeychain opens libsecret itself; the interface draws every script with the Noto fonts and
# shows Qt's own texts (standard buttons, dialogs) in the person's language. The xcb platform,
# TLS and printing plugins come with the Qt libraries linked.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "libsecret-1-0, fonts-noto-core, fonts-noto-ui-core, fonts-noto-cjk, qt6-translations-l10n")
# A Wayland session runs the window natively with it, through XWayland without.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-wayland")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME lodgera-sync-server)
set(CPACK_DEBIAN_SERVER_FILE_NAME "lodgera-sync-server_${PROJECT_VERSION}_${LODGERA_DEB_ARCH}.deb")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "sync service for Lodgera devices
The service the Lodgera devices of a hotel meet at to sync. It keeps only
sealed items it cannot open, per account key, in SQLite, and runs as its
own unprivileged user under systemd.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, init-system-helpers")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${packaging}/server/postinst ${packaging}/server/prerm ${packaging}/server/postrm ${packaging}/server/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
