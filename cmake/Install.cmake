# What a company gives its staff: the client, the helpers it starts, its desktop entry, icons and
# metainfo, and the built-in settings as the copy an administrator starts from. The development
# back end, the tests and the benches install nothing. Every resource the client reads is
# compiled in.
include(GNUInstallDirs)

install(TARGETS velune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Found by the client as ../libexec/velune beside its own folder.
install(TARGETS pvproxy velune-vnc-service RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velune)

set(VELUNE_DESKTOP ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${VELUNE_DESKTOP}/velune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELUNE_DESKTOP}/example.velune.Velune.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/velune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/resources/deployment.json DESTINATION ${CMAKE_INSTALL_DATADIR}/velune)

# cmake --build build --target package: build/velune_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velune)
set(CPACK_PACKAGE_VENDOR Velune)
set(CPACK_PACKAGE_CONTACT "Velune <support@velune.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Instant messaging for companies")
set(CPACK_PACKAGE_DESCRIPTION "Velune is the desktop client of a company's own messaging service: chats, files, group notices, meetings and remote assistance. A site's server settings go in /etc/xdg/velune/deployment.json.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.velune.example/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the programs link come from dpkg-shlibdeps; what they load or start at run time
# is named here: the X11 platform plugin, the chat page engine's helper process, the voice
# decoder, the meetings' GStreamer elements and the font of the Chinese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6webenginecore6-bin, speex, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-pulseaudio, fonts-noto-color-emoji, qt6-translations-l10n")
# Debug information stays in the build; zstd packs the rest quickly.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE zstd)
include(CPack)
