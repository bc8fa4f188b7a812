# The Debian package, built by CPack from the install rules:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPARLIVO_BUILD_TESTS=OFF
#   cmake --build build-release -j"$(nproc)" && (cd build-release && cpack -G DEB)
# Binaries are stripped; the run-time dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME parlivo)
set(CPACK_PACKAGE_VENDOR "Parlivo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop e-mail client for POP3 and SMTP accounts")
set(CPACK_PACKAGE_DESCRIPTION
    "Parlivo keeps any number of POP3/SMTP accounts for one user: it fetches their
mail, applies incoming rules, files messages into local mailboxes and sends
composed mail through SMTP. It offers replies, forwards, signatures, templates,
an address book with completion, mailbox search and a server preview.
parlivo-cli does the same from scripts, without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Parlivo developers <parlivo@localhost>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's own file modes (0644 files, 0755 folders and programs).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# media-types: the extension to MIME type table; xdg-utils: opening files and links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "media-types, xdg-utils")
include(CPack)
