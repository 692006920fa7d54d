# What `cmake --install` puts into a prefix, and the packages CPack makes of it (.tar.gz, and
# .deb natively): the tools in bin/, the module and the translation sources in
# share/kestov-sfx/, the guide and the example in share/doc/kestov-sfx/. A native tree takes the module from the
# cross build beside it (KESTOV_WINDOWS_BUILD_DIR), when that has been built.
include(GNUInstallDirs)
set(KESTOV_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/kestov-sfx)
if(WIN32)
  install(TARGETS kestov-sfx RUNTIME DESTINATION ${KESTOV_SHARE_DIR})
else()
  set(KESTOV_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-win CACHE PATH "The cross build's folder")
  install(FILES ${KESTOV_WINDOWS_BUILD_DIR}/run/kestov-sfx.exe DESTINATION ${KESTOV_SHARE_DIR}
          OPTIONAL)
endif()
install(FILES res/messages.txt res/dialogs.rc res/license.rc DESTINATION ${KESTOV_SHARE_DIR})
install(FILES docs/guide.md docs/messages-format.md docs/messages-de-example.txt README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestov-sfx)
install(DIRECTORY docs/screenshots DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestov-sfx)
install(DIRECTORY examples/demo DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestov-sfx/examples)

set(CPACK_PACKAGE_NAME kestov-sfx)
set(CPACK_PACKAGE_VENDOR "Kestov SFX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Self-extracting module for ZIP archives, with the packer that makes installers of it")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR TGZ)
if(NOT WIN32)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestov SFX developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries kestov-pack links: libdeflate, zlib and liblzma (for --method lzma).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, zlib1g, libdeflate0, liblzma5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "osslsigncode")
include(CPack)
