# Installing the programs as a desktop program, and the Debian package (cpack -G DEB).
#
#   cmake --install build/release --prefix ~/.local
#   (cd build/release && cpack -G DEB)
#
# The desktop entry and the icons are named after the application identifier, the
# one the per-user data folders carry (env::kAppIdentifier in src/util/env.h): the
# window sets its class and icon name to it, so a launcher matches the running
# window with the entry.
include(GNUInstallDirs)
# Installing and packaging take what the build made and build nothing themselves:
# cpack then never starts a build of its own in a tree (the package test runs
# beside the other tests).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

file(STRINGS ${PROJECT_SOURCE_DIR}/src/util/env.h TESSELOG_APP_ID_LINE
     REGEX "kAppIdentifier = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" _ "${TESSELOG_APP_ID_LINE}")
set(TESSELOG_APP_ID "${CMAKE_MATCH_1}")
if(NOT TESSELOG_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z][A-Za-z0-9_-]*)+$")
  message(FATAL_ERROR "cannot read the application identifier (kAppIdentifier) from src/util/env.h")
endif()

install(TARGETS tesselog_invoke catchup_runner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tesselog)
  install(TARGETS tesselog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tesselog.desktop.in ${PROJECT_BINARY_DIR}/packaging/${TESSELOG_APP_ID}.desktop
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${TESSELOG_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # icons/ file -> the hicolor theme's folder for its size.
  foreach(pair "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:128x128@2" "icon.png:512x512")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 size)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
            RENAME ${TESSELOG_APP_ID}.png)
  endforeach()
endif()

# The Debian package: the installed files under /usr, stripped; the libraries the
# programs link are found by dpkg-shlibdeps, and libcurl, which the net layer opens
# on its first request (dlopen), is named by hand.
set(TESSELOG_PACKAGE_MAINTAINER "Tesselog developers <dev@tesselog.app>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesselog)
set(CPACK_PACKAGE_VENDOR Fenwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Work-completion log with AI assistance")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSELOG_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description under the summary line; cpack indents it and marks the
# empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop work-completion log for one user. Records are Markdown files in a
workspace folder; around them Tesselog keeps topics, goals with progress, a
graph linking records, topics and goals, todos, statistics and AI-written
reviews. The interface is in Chinese.

The package holds the desktop program (tesselog), a program that runs one
command without a window (tesselog_invoke) and the catch-up runner
(catchup_runner).")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88)")
# The page's Chinese text needs a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
