# Install step: the systemd unit vorlind@.service, its tmpfiles.d rule, the
# example drop-in, the compressed manual pages, and for a package the
# copyright and changelog. Runs at install time, so that the unit names the
# program where this install puts it (cpack installs into /usr).
# vorlind_stage names a folder of the build tree for the files it makes,
# vorlind_versioned the folder of the manual page and changelog that carry
# the version, vorlind_bindir the program's folder (CMAKE_INSTALL_BINDIR).
set(vorlind_prefix "${CMAKE_INSTALL_PREFIX}")
set(vorlind_source "${CMAKE_CURRENT_LIST_DIR}/..")
# Debian keeps the units of its packages in /lib/systemd/system; systemd
# also reads /usr/local/lib/systemd/system.
if(vorlind_prefix STREQUAL "/usr")
  set(vorlind_unitdir "/lib/systemd/system")
else()
  set(vorlind_unitdir "${vorlind_prefix}/lib/systemd/system")
endif()
set(vorlind_docdir "${vorlind_prefix}/share/doc/vorlind")

if(IS_ABSOLUTE "${vorlind_bindir}")
  set(VORLIND_BINARY "${vorlind_bindir}/vorlind")
else()
  set(VORLIND_BINARY "${vorlind_prefix}/${vorlind_bindir}/vorlind")
endif()
configure_file("${vorlind_source}/packaging/systemd/vorlind@.service.in"
               "${vorlind_stage}/vorlind@.service" @ONLY)
configure_file("${vorlind_source}/packaging/systemd/vorlind.tmpfiles"
               "${vorlind_stage}/vorlind.conf" COPYONLY)

function(vorlind_gzip source target)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()
vorlind_gzip("${vorlind_versioned}/vorlind.1" "${vorlind_stage}/vorlind.1.gz")
vorlind_gzip("${vorlind_versioned}/vorlind-history.1" "${vorlind_stage}/vorlind-history.1.gz")
vorlind_gzip("${vorlind_versioned}/changelog" "${vorlind_stage}/changelog.gz")

set(vorlind_mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${vorlind_stage}/vorlind@.service" DESTINATION "${vorlind_unitdir}" ${vorlind_mode})
file(INSTALL "${vorlind_stage}/vorlind.conf" DESTINATION "${vorlind_prefix}/lib/tmpfiles.d"
     ${vorlind_mode})
file(INSTALL "${vorlind_stage}/vorlind.1.gz" "${vorlind_stage}/vorlind-history.1.gz"
     DESTINATION "${vorlind_prefix}/share/man/man1" ${vorlind_mode})
file(INSTALL "${vorlind_source}/packaging/systemd/syslog-server.conf"
     "${vorlind_source}/packaging/systemd/change-command.conf"
     DESTINATION "${vorlind_docdir}/examples" ${vorlind_mode})
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  file(INSTALL "${vorlind_source}/packaging/deb/copyright" "${vorlind_stage}/changelog.gz"
       DESTINATION "${vorlind_docdir}" ${vorlind_mode})
endif()
