# Release packages, named with the one version of the project:
#   native:  soilmodels-VERSION-linux-x86_64.tar.gz and soilmodels_VERSION_amd64.deb
#            (the three libraries, soillab, the Python module, the READMEs,
#            the example plug-in built and as source)
#   Windows: soilmodels-VERSION-windows-x64.zip, soilmodels-VERSION-windows-x86.zip
#            (the DLLs, soillab.exe, a README on which DLL a host takes, the
#            example plug-in's DLL and source in examples/)
# cmake --build --preset <preset> --target package makes them in the build folder.

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    install(TARGETS soilmodels64 RUNTIME DESTINATION . LIBRARY DESTINATION .)
  else()
    install(TARGETS soilmodels32a soilmodels32b RUNTIME DESTINATION . LIBRARY DESTINATION .)
  endif()
  install(TARGETS mcc_plugin RUNTIME DESTINATION examples LIBRARY DESTINATION examples)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/plugin/" DESTINATION examples/source)
  if(TARGET soillab)
    install(TARGETS soillab RUNTIME DESTINATION .)
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/README-windows.txt" "${CMAKE_BINARY_DIR}/README.txt" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/README.txt" DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS soilmodels64 soilmodels32a soilmodels32b LIBRARY DESTINATION lib/soilmodels)
  install(TARGETS mcc_plugin LIBRARY DESTINATION lib/soilmodels/examples)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/plugin/" DESTINATION share/doc/soilmodels/examples/plugin)
  if(TARGET soillab)
    install(TARGETS soillab RUNTIME DESTINATION bin)
  endif()
  if(TARGET _soillab)
    install(TARGETS _soillab LIBRARY DESTINATION lib/python3/dist-packages/soillab)
    install(FILES "${PROJECT_SOURCE_DIR}/tools/soillab/python/soillab/__init__.py"
            DESTINATION lib/python3/dist-packages/soillab)
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION share/doc/soilmodels)
  install(FILES "${PROJECT_SOURCE_DIR}/tools/soillab/README.md" DESTINATION share/doc/soilmodels
          RENAME README-soillab.md)
  install(FILES "${PROJECT_SOURCE_DIR}/CHANGELOG.md" DESTINATION share/doc/soilmodels)
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_PACKAGE_NAME soilmodels)
set(CPACK_PACKAGE_VENDOR "soilmodels")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Soil constitutive models for a finite-element host, and soillab")
set(CPACK_PACKAGE_FILE_NAME "soilmodels-${PROJECT_VERSION}-${SOILMODELS_PLATFORM}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# The .deb installs under /usr: the libraries in /usr/lib/soilmodels, soillab
# in /usr/bin, the Python module where Debian's python3 finds it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "soilmodels developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two elastic-perfectly plastic soil models (Drucker-Prager and Mohr-Coulomb\n with a tension cut-off) as shared libraries for a finite-element host, and\n soillab: laboratory tests, calibration and sweeps through the very library\n the host loads, from the command line and from Python.")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake")
include(CPack)
