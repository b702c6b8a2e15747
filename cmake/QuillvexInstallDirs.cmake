# Where an installed Quillvex keeps its files. On Windows everything sits in one folder: the
# programs with "assets" and "blobs" beside them, as the program looks for them there. Elsewhere
# the GNU layout: programs in bin, assets in share/quillvex, run-time libraries in lib/quillvex.
if(WIN32)
  # Before GNUInstallDirs, so that Qt's deployment script also puts its libraries there.
  set(CMAKE_INSTALL_BINDIR . CACHE PATH "Programs, with their assets and libraries beside them")
endif()
include(GNUInstallDirs)

# The reverse-DNS name of the application: its launcher entry, AppStream component and icon.
set(QUILLVEX_APP_ID "app.quillvex.Quillvex")

if(WIN32)
  set(QUILLVEX_INSTALL_BINDIR .)
  set(QUILLVEX_INSTALL_DATADIR .)
  set(QUILLVEX_INSTALL_LIBDIR .)
  set(QUILLVEX_DATA_FROM_BIN .)
  set(QUILLVEX_LIBRARY_FROM_BIN .)
else()
  set(QUILLVEX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QUILLVEX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quillvex)
  set(QUILLVEX_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quillvex)
  # The installed program finds these from its own folder, so a moved prefix still works.
  file(RELATIVE_PATH QUILLVEX_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_DATADIR}/quillvex)
  file(RELATIVE_PATH QUILLVEX_LIBRARY_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_LIBDIR}/quillvex)
endif()
