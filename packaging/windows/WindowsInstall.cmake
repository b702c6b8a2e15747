# Windows: everything the programs load sits beside them in the installation folder. The Qt
# libraries, plug-ins and QML modules of the desktop app come from Qt's deployment script
# (windeployqt); the other libraries both programs link (OpenSSL, libargon2, libcurl) from the
# bin folders of the prefixes the build found them in.
if(TARGET quillvex)
  qt_generate_deploy_qml_app_script(TARGET quillvex OUTPUT_SCRIPT qt_deploy_script
                                    NO_UNSUPPORTED_PLATFORM_ERROR)
  install(SCRIPT ${qt_deploy_script})
  # The symbols of the interface: Windows has no system copy of the icon font.
  set(QUILLVEX_ICON_FONT "" CACHE FILEPATH "MaterialIcons-Regular.ttf shipped in assets/fonts")
  if(QUILLVEX_ICON_FONT)
    install(FILES ${QUILLVEX_ICON_FONT} DESTINATION ${QUILLVEX_INSTALL_DATADIR}/assets/fonts
            RENAME MaterialIcons-Regular.ttf)
  endif()
endif()

set(library_folders "")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND library_folders ${prefix}/bin)
endforeach()
if(VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
  list(APPEND library_folders ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin)
endif()
install(RUNTIME_DEPENDENCY_SET quillvex_libraries
        DESTINATION ${QUILLVEX_INSTALL_BINDIR}
        DIRECTORIES ${library_folders}
        # The system's own libraries, and Qt's, which the deployment script places.
        PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^Qt6"
        POST_EXCLUDE_REGEXES "[Ss]ystem32")
