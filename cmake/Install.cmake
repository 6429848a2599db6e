# What `cmake --install` and `cpack -G DEB` put on a machine: the program
# (installed by app/) and the history program (history/), their manual
# pages, the raw-socket capability, the systemd service with its tmpfiles.d
# rule, and the Debian package that does the same. Linux only: a Windows
# build installs its program alone.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# The files that carry the project version: the manual page (dated by the
# version, which is year.month.day.time) and the package's changelog.
function(vorlind_two_digits out number)
  if(number LESS 10)
    set(number "0${number}")
  endif()
  set(${out} "${number}" PARENT_SCOPE)
endfunction()
vorlind_two_digits(vorlind_month ${PROJECT_VERSION_MINOR})
vorlind_two_digits(vorlind_day ${PROJECT_VERSION_PATCH})
set(VORLIND_RELEASE_DATE "${PROJECT_VERSION_MAJOR}-${vorlind_month}-${vorlind_day}")
set(vorlind_versioned "${CMAKE_BINARY_DIR}/vorlind-versioned")
configure_file(man/vorlind.1.in "${vorlind_versioned}/vorlind.1" @ONLY)
configure_file(man/vorlind-history.1.in "${vorlind_versioned}/vorlind-history.1" @ONLY)
configure_file(packaging/deb/changelog.in "${vorlind_versioned}/changelog" @ONLY)

# The install steps get the stage folder, the folder of the versioned files
# and the program's folder under the prefix, which `--prefix` may change.
install(CODE "set(vorlind_stage \"${CMAKE_BINARY_DIR}/vorlind-install\")
set(vorlind_versioned \"${vorlind_versioned}\")
set(vorlind_bindir \"${CMAKE_INSTALL_BINDIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallService.cmake\")")

# Runs after the program is installed (the install rules of app/ come first).
install(CODE "set(vorlind_bindir \"${CMAKE_INSTALL_BINDIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/SetRawCapability.cmake\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlind)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vorlind)
set(CPACK_PACKAGE_CONTACT "Vorlind developers <vorlind@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console link monitor with syslog notices")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorlind watches whether the link to one host is up: it sends one ICMP echo\n"
    "request at a time, prints a coloured line for the first probe and for every\n"
    "change of link state, broadcasts the same lines as syslog messages and\n"
    "writes an XML report for every failure it catches. vorlind-history reads the\n"
    "stored messages back into outage histories, availability and a page.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# setcap for the post-install step.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
find_program(VORLIND_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORLIND_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, zlib1g")
  if(NOT VORLIND_LEAN)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libstdc++6, libgcc-s1")
  endif()
endif()
# postinst names the program where the package puts it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(VORLIND_PACKAGE_BINARY "${CMAKE_INSTALL_BINDIR}/vorlind")
else()
  set(VORLIND_PACKAGE_BINARY "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorlind")
endif()
configure_file(packaging/deb/postinst.in "${vorlind_versioned}/postinst" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${vorlind_versioned}/postinst
    ${PROJECT_SOURCE_DIR}/packaging/deb/prerm ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
