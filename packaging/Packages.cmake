# What CPack builds from the install rules: `cpack -G DEB` here, `cpack -G NSIS` on Windows.
set(CPACK_PACKAGE_NAME quillvex)
set(CPACK_PACKAGE_VENDOR "Quillvex developers")
set(CPACK_PACKAGE_CONTACT ${QUILLVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUILLVEX_PRODUCT_PAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypted file vault shown as a drive")
# Lines of at most 80 characters, as Debian's package tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Quillvex keeps files in an encrypted vault, in a local folder or on an FTP\n\
server, and shows the unlocked vault as a drive: its own WebDAV server on\n\
127.0.0.1, mounted by rclone through FUSE. The master key is split into one\n\
share per factor (password, face, voice) and three backup phrases. A\n\
ransomware shield locks the vault when file activity turns anomalous. The\n\
package holds the desktop application and the quillvex-cli command line.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Installed programs carry no debugging sections; the build folder keeps them.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

if(WIN32)
  # Program Files\Quillvex, a Start menu entry for the desktop app, and an uninstaller.
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillvex)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quillvex)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_PACKAGE_EXECUTABLES quillvex Quillvex)
  set(CPACK_NSIS_DISPLAY_NAME Quillvex)
  set(CPACK_NSIS_PACKAGE_NAME Quillvex)
  set(CPACK_NSIS_MUI_ICON ${assets}/app_icon.ico)
  set(CPACK_NSIS_MUI_UNIICON ${assets}/app_icon.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME quillvex.exe)
  set(CPACK_NSIS_URL_INFO_ABOUT ${QUILLVEX_PRODUCT_PAGE_URL})
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # The programs sit in the installation folder itself, where the Start menu entry points.
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_MUI_FINISHPAGE_RUN quillvex.exe)
else()
  set(CPACK_GENERATOR DEB)
endif()

# Debian: the libraries the programs link come from dpkg-shlibdeps; what they start or load
# by name at run time is listed here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(runtime_packages
    # the drive: rclone mounts the vault's WebDAV server through FUSE
    rclone fuse3)
if(TARGET quillvex)
  list(APPEND runtime_packages
       # the QML modules the views import, and Qt Quick Controls' Material style
       qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
       qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
       qml6-module-qtqml-workerscript qml6-module-qt-labs-platform
       qml6-module-qt-labs-folderlistmodel
       # the symbols of the interface, found by name
       fonts-material-design-icons-iconfont)
endif()
list(JOIN runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# xdg-open shows the mounted drive; a keyring keeps the FTP password's protection key.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")

include(CPack)
