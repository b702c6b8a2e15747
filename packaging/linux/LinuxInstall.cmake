# The desktop integration of Linux and other freedesktop.org systems: the launcher entry, the
# AppStream description, the icon in the hicolor theme at its usual sizes, and the manual pages.
set(linux_dir ${CMAKE_CURRENT_SOURCE_DIR}/linux)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/linux)

if(TARGET quillvex)
  install(CODE "
    set(QUILLVEX_DESKTOP_TEMPLATE ${linux_dir}/quillvex.desktop.in)
    set(QUILLVEX_GENERATED ${generated})
    set(QUILLVEX_APP_ID ${QUILLVEX_APP_ID})
    set(QUILLVEX_INSTALL_BINDIR ${QUILLVEX_INSTALL_BINDIR})
    set(QUILLVEX_APPLICATIONS_DIR ${CMAKE_INSTALL_DATADIR}/applications)")
  install(SCRIPT ${linux_dir}/InstallDesktopEntry.cmake)

  configure_file(${linux_dir}/metainfo.xml.in ${generated}/${QUILLVEX_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${QUILLVEX_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Drawn by assets/tools/make_app_icon.py.
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES ${assets}/icons/app_icon_${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${QUILLVEX_APP_ID}.png)
  endforeach()
endif()

# Manual pages, compressed as distributions ship them. The command line's page is written from
# its own --help text at build time, so the two never drift apart.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(man_pages ${generated}/quillvex-cli.1.gz)
add_custom_command(
  OUTPUT ${generated}/quillvex-cli.1.gz
  COMMAND Python3::Interpreter ${linux_dir}/make_cli_manpage.py $<TARGET_FILE:quillvex-cli>
          ${PROJECT_VERSION} ${linux_dir}/quillvex-cli.1.tail ${generated}/quillvex-cli.1.gz
  DEPENDS quillvex-cli ${linux_dir}/make_cli_manpage.py ${linux_dir}/quillvex-cli.1.tail
  COMMENT "Writing the manual page of quillvex-cli from its --help text"
  VERBATIM)
if(TARGET quillvex)
  list(APPEND man_pages ${generated}/quillvex.1.gz)
  add_custom_command(
    OUTPUT ${generated}/quillvex.1.gz
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${linux_dir}/quillvex.1 ${generated}/quillvex.1.gz
    DEPENDS ${linux_dir}/quillvex.1
    VERBATIM)
endif()
add_custom_target(quillvex_manpages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Shell completion of the command line, where bash-completion and zsh look for it.
install(FILES ${linux_dir}/completions/quillvex-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillvex-cli)
install(FILES ${linux_dir}/completions/_quillvex-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The package's documentation folder, named after the package (DOCDIR follows the project's
# name). A native package's changelog: the history itself is the project's git log.
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillvex)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${generated}/changelog
     "quillvex (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Quillvex ${PROJECT_VERSION}, built from its sources; their history is the\n"
     "    project's git log.\n\n"
     " -- ${QUILLVEX_PACKAGE_MAINTAINER}  ${changelog_date}\n")
add_custom_command(
  OUTPUT ${generated}/changelog.gz
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${generated}/changelog ${generated}/changelog.gz
  DEPENDS ${generated}/changelog
  VERBATIM)
add_custom_target(quillvex_changelog ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${linux_dir}/copyright ${generated}/changelog.gz DESTINATION ${docdir})
