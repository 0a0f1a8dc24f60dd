# Runs at install time, when the prefix is known (`cmake --install --prefix`, CPack's /usr).
# The desktop entries start the program by its full path, so that an installation under /opt
# starts too; the udev rules go where udev reads them whatever the prefix: the packages' folder
# for /usr, the administrator's for any other prefix. So do the installation's settings: /etc
# for the programs in /usr/bin (the package's conffile, which upgrades leave as the
# administrator made it), beside the programs for any other prefix; the programs look there.
set(bindir "${POD_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(POD_DESKTOP_EXEC "${bindir}/PodManager")

set(rules_dir "${POD_UDEV_RULES_DIR}")
if(rules_dir STREQUAL "")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/")
    set(rules_dir /lib/udev/rules.d)
  else()
    set(rules_dir /etc/udev/rules.d)
  endif()
endif()

if(bindir STREQUAL "/usr/bin")
  set(settings_dir /etc/pod-manager)
else()
  set(settings_dir "${bindir}")
endif()

configure_file("${POD_SOURCE}/desktop/${POD_APP_ID}.desktop.in"
  "${POD_WORK}/applications/${POD_APP_ID}.desktop" @ONLY)
configure_file("${POD_SOURCE}/desktop/pod-manager-autostart.desktop.in"
  "${POD_WORK}/autostart/${POD_APP_ID}.desktop" @ONLY)

file(INSTALL "${POD_WORK}/applications/${POD_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/${POD_DATADIR}/applications")
file(INSTALL "${POD_WORK}/autostart/${POD_APP_ID}.desktop" DESTINATION "${POD_AUTOSTART_DIR}")
file(INSTALL "${POD_SOURCE}/udev/70-pod-manager.rules" DESTINATION "${rules_dir}")
file(INSTALL "${POD_SOURCE}/PodManager.ini" DESTINATION "${settings_dir}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

foreach(icon "${POD_APP_ICON_PNG}|48x48|png" "${POD_APP_ICON_SVG}|scalable|svg")
  string(REPLACE "|" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  list(GET icon 2 ext)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The application icon ${file} is not there: build the project first")
  endif()
  file(INSTALL "${file}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${POD_DATADIR}/icons/hicolor/${size}/apps"
    RENAME "pod-manager.${ext}")
endforeach()
