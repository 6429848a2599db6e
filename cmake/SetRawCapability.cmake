# Install step: gives the installed program cap_net_raw+ep, as ping is
# installed, so that it opens its raw ICMP socket without running as root.
# Without root it says how; it never fails the install, since a file system
# without extended attributes or a staging root may refuse the capability.
# vorlind_bindir: the program's folder (CMAKE_INSTALL_BINDIR).
if(IS_ABSOLUTE "${vorlind_bindir}")
  set(vorlind_installed "${vorlind_bindir}/vorlind")
else()
  set(vorlind_installed "${CMAKE_INSTALL_PREFIX}/${vorlind_bindir}/vorlind")
endif()
set(vorlind_binary "$ENV{DESTDIR}${vorlind_installed}")
set(vorlind_hint "sudo setcap cap_net_raw+ep ${vorlind_installed}")

# CPack stages the files of a package under this DESTDIR; the package's
# postinst sets the capability on the machine that installs it.
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  return()
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE vorlind_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT vorlind_uid STREQUAL "0")
  message(STATUS "vorlind needs the right to open raw ICMP sockets; give it with:\n"
                 "  ${vorlind_hint}")
  return()
endif()

find_program(vorlind_setcap setcap PATHS /usr/sbin /sbin)
if(NOT vorlind_setcap)
  message(WARNING "setcap not found (Debian: apt-get install libcap2-bin); then run:\n"
                  "  ${vorlind_hint}")
  return()
endif()

execute_process(COMMAND ${vorlind_setcap} cap_net_raw+ep ${vorlind_binary}
                RESULT_VARIABLE vorlind_result ERROR_VARIABLE vorlind_error)
if(vorlind_result EQUAL 0)
  message(STATUS "Capability: cap_net_raw+ep ${vorlind_binary}")
else()
  message(WARNING "setcap cap_net_raw+ep ${vorlind_binary} failed: ${vorlind_error}"
                  "Run vorlind as root, or: ${vorlind_hint}")
endif()
