# The Debian package of the application (scripts/package): what `cmake --install` puts under /usr, with the
# libraries it needs found by dpkg-shlibdeps rather than listed by hand, which would go stale with every Qt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumaroo-markdown)
set(CPACK_PACKAGE_VENDOR "Lumaroo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown editor with a live preview that never loses text")
# One string with its own line breaks: the control file wants its long description in short lines.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Lumaroo Markdown edits Markdown files and project folders in tabs, as plain\n"
    "text or in a visual editor, beside a live preview. Every document is kept as\n"
    "an exact image of its file, every change is an undoable transaction, and\n"
    "every save is checked against the file on disk; unsaved text and editing\n"
    "history come back after a crash. Articles can be copied for publishing\n"
    "platforms and exported as HTML, PDF, a long image or DOCX.")
set(LUMAROO_PACKAGE_MAINTAINER "Lumaroo Markdown maintainers <maintainers@lumaroo.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMAROO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only the libraries the program links. The web engine's helper process is started, not linked,
# and its package is no dependency of the web engine's library: without it the preview and every export stay empty.
# The plugins and data Qt loads at run time (Wayland, more image formats, its own translations, the CJK faces the
# interface names) are recommended. CPack adds what dpkg-shlibdeps finds to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-image-formats-plugins, qt6-translations-l10n, fonts-noto-cjk, xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The desktop's menu and the icon theme keep caches of what is installed under these folders; the packages that
# own those caches watch the folders, and naming them here wakes them for this package's files at once.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
