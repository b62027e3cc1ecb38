# Read by CPack for each generator: the .deb installs under /usr, the archive
# unpacks into its own folder with bin/, lib/ and share/ directly inside.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
