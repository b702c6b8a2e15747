# Runs at install time: writes the launcher entry with the path the program is installed at,
# known only then (a package stages under a prefix of its own). The variables come from
# LinuxInstall.cmake.
set(exec "${CMAKE_INSTALL_PREFIX}/${QUILLVEX_INSTALL_BINDIR}/quillvex")
# A path with characters the Exec key reserves is quoted as the Desktop Entry format says.
if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#`()[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" QUILLVEX_EXEC "${exec}")
configure_file(${QUILLVEX_DESKTOP_TEMPLATE} ${QUILLVEX_GENERATED}/${QUILLVEX_APP_ID}.desktop @ONLY)
file(INSTALL ${QUILLVEX_GENERATED}/${QUILLVEX_APP_ID}.desktop
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUILLVEX_APPLICATIONS_DIR}")
