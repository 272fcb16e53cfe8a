# `cpack -G DEB` in the build directory makes a Debian package of what `cmake --install` lays out.
set(CPACK_PACKAGE_NAME brimly)
set(CPACK_PACKAGE_VENDOR Tarnfox)
set(CPACK_PACKAGE_CONTACT "Brimly developers <brimly@tarnfox.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "see how much data this computer downloads and uploads")
set(CPACK_PACKAGE_DESCRIPTION
    "Brimly shows live download and upload rates in the system tray, keeps daily and monthly totals\nand a history, per-application usage, alerts, and shares daily totals between your own\ndevices on the local network without any server. It also runs headless as a user service.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY brimly)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarnfox.com/brimly)
# Shared libraries are found by dpkg-shlibdeps; QML modules and Qt plugins are loaded at run
# time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sync transport shares TLS contexts through Qt's private network API, which holds only
# for the Qt release it was built against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-base-abi (= ${Qt6_VERSION}), qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session, gnome-keyring | kwalletmanager, qt6-wayland")
if(BRIMLY_BUILD_TRAFFICD)
  # Installing enables and starts the per-process traffic service; removing stops and disables it.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
      ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
include(CPack)
