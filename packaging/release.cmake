# The values of the desktop files and the Debian package that the program's
# configuration does not hold. Everything else (name, version, Debian revision,
# application id, description, authors, icons, deep-link schemes, web address) comes from
# the built configuration through package-values; see CMakeLists.txt beside this file.

# One line about the program: the desktop entry's Comment, the AppStream summary, the
# package's synopsis and the manual page's NAME line. @PKG_PRODUCT_NAME@ is replaced.
set(PKG_SUMMARY "@PKG_PRODUCT_NAME@ web app in a window of its own")
# The desktop menu's category: one main category, so menus list the program once.
set(PKG_CATEGORIES "Network;")
set(PKG_DEB_SECTION web)
# The RPM's group (the same place in the older RPM menus).
set(PKG_RPM_GROUP "Applications/Internet")

# This release: its date (the changelog's and the AppStream release's), what it brings
# and the distribution it is built for.
set(PKG_RELEASE_DATE 2026-12-15)
set(PKG_RELEASE_NOTE "First release.")
set(PKG_DEB_DISTRIBUTION bookworm)
