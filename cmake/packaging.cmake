# Release packages, named with the one version of the project:
#   native:  soilmodels-VERSION-linux-x86_64.tar.gz and soilmodels_VERSION_amd64.deb
#            (the three libraries, soillab, soilfem where it is built, the
#            Python module, the READMEs,
#            the licence, the examples, the example plug-in built and as source)
#   Windows: soilmodels-VERSION-windows-x64.zip, soilmodels-VERSION-windows-x86.zip
#            (the DLLs, soillab.exe, a README on these DLLs, soillab's
#            documentation, the changelog, the licence, the examples, the
#            example plug-in's DLL and source in examples/)
# cmake --build --preset <preset> --target package makes them in the build folder.

set(soilmodels_soillab_examples "${PROJECT_SOURCE_DIR}/tools/soillab/examples")

# A text for Windows readers: CRLF line ends, under a .txt name.
function(soilmodels_windows_text source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${target}" "${text}")
endfunction()

if(WIN32)
  # Each zip's README names its own DLLs and runs them.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    install(TARGETS soilmodels64 RUNTIME DESTINATION . LIBRARY DESTINATION .)
    set(README_BITS 64)
    set(README_FILES [=[
  soilmodels64.dll    entry point USER_MOD, no catalogue
  soillab.exe         the 64-bit laboratory program]=])
    set(README_HOSTS [=[
  64-bit host    soilmodels64.dll   (entry point USER_MOD, no catalogue)

A 32-bit host takes soilmodels32a.dll or soilmodels32b.dll, from the
32-bit package.
]=])
    set(README_COMMANDS [=[
  soillab.exe info --lib soilmodels64.dll
  soillab.exe triaxial --lib soilmodels64.dll --model MC --props 1000,0.3,10,30,0,5 ^
      --p0 100 --strain 0.2 --out out
  soillab.exe run examples\paths\cyclic_triaxial.json --lib soilmodels64.dll --model MC ^
      --props 1000,0.3,10,30,0,5 --out out
  soillab.exe fit examples\fit\experiment.json --lib soilmodels64.dll --model MC ^
      --props ,,,,,5 --free 1=1000:50000 --free 2=0.05:0.45 --free 3=0:50 ^
      --free 4=15:45 --free 5=0:20 --out fit

soilmodels64.dll has no catalogue: the model is named DP (model 1,
Drucker-Prager) or MC (model 2, Mohr-Coulomb), so that soillab applies what
it knows of our models (by number alone it treats the model as any other
library's), and the parameters are given by position
with --props, in the order model 1: G, nu, Alpha, Beta, C; model 2: G, nu,
C, Phi, Psi, Tens. A fit names its free parameters by position too (--free
1=LO:HI is G), and leaves their cells of --props empty.
]=])
  else()
    install(TARGETS soilmodels32a soilmodels32b RUNTIME DESTINATION . LIBRARY DESTINATION .)
    set(README_BITS 32)
    set(README_FILES [=[
  soilmodels32a.dll   lower-case names (user_mod, getmodelcount, ...)
  soilmodels32b.dll   mixed-case names (User_Mod, GetModelCount, ...)
  soillab.exe         the 32-bit laboratory program]=])
    set(README_HOSTS [=[
  32-bit host, lower-case names    soilmodels32a.dll  (user_mod, getmodelcount, ...)
  32-bit host, mixed-case names    soilmodels32b.dll  (User_Mod, GetModelCount, ...)

Both have the catalogue of models and parameters. A 64-bit host takes
soilmodels64.dll, from the 64-bit package.
]=])
    set(README_COMMANDS [=[
  soillab.exe info --lib soilmodels32b.dll
  soillab.exe triaxial --lib soilmodels32b.dll --model MC --set G=1000 --set nu=0.3 ^
      --set C=10 --set Phi=30 --set Psi=0 --set Tens=5 --p0 100 --strain 0.2 --out out
  soillab.exe run examples\paths\cyclic_triaxial.json --lib soilmodels32b.dll --model MC ^
      --set G=1000 --set nu=0.3 --set C=10 --set Phi=30 --set Psi=0 --set Tens=5 --out out
  soillab.exe fit examples\fit\experiment.json --lib soilmodels32b.dll --model MC --set Tens=5 ^
      --free G=1000:50000 --free nu=0.05:0.45 --free C=0:50 --free Phi=15:45 --free Psi=0:20 --out fit

soilmodels32a.dll takes the same commands.
]=])
  endif()
  install(TARGETS mcc_plugin RUNTIME DESTINATION examples LIBRARY DESTINATION examples)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/plugin/" DESTINATION examples/source)
  if(TARGET soillab)
    install(TARGETS soillab RUNTIME DESTINATION .)
  endif()
  set(text_dir "${CMAKE_BINARY_DIR}/windows_texts")
  # NEWLINE_STYLE would leave the line ends inside the substituted texts alone.
  configure_file("${PROJECT_SOURCE_DIR}/cmake/README-windows.txt" "${text_dir}/README-lf.txt" @ONLY)
  soilmodels_windows_text("${text_dir}/README-lf.txt" "${text_dir}/README.txt")
  soilmodels_windows_text("${PROJECT_SOURCE_DIR}/tools/soillab/README.md" "${text_dir}/README-soillab.txt")
  soilmodels_windows_text("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${text_dir}/CHANGELOG.txt")
  soilmodels_windows_text("${PROJECT_SOURCE_DIR}/LICENSE" "${text_dir}/LICENSE.txt")
  install(FILES "${text_dir}/README.txt" "${text_dir}/README-soillab.txt" "${text_dir}/CHANGELOG.txt"
                "${text_dir}/LICENSE.txt" DESTINATION .)
  install(DIRECTORY "${soilmodels_soillab_examples}/fit" "${soilmodels_soillab_examples}/paths" DESTINATION examples)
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
    list(TRANSFORM SOILLAB_PYTHON_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/tools/soillab/python/"
         OUTPUT_VARIABLE soilmodels_python_sources)
    install(FILES ${soilmodels_python_sources} "${SOILLAB_PYTHON_DIR}/soillab/_build.py"
            DESTINATION lib/python3/dist-packages/soillab)
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION share/doc/soilmodels)
  install(FILES "${PROJECT_SOURCE_DIR}/tools/soillab/README.md" DESTINATION share/doc/soilmodels
          RENAME README-soillab.md)
  # soilfem, where it is built: dpkg-shlibdeps then declares PETSc, Gmsh and
  # OpenMPI, which it links.
  if(TARGET soilfem)
    install(TARGETS soilfem RUNTIME DESTINATION bin)
    install(FILES "${PROJECT_SOURCE_DIR}/tools/soilfem/README.md" DESTINATION share/doc/soilmodels
            RENAME README-soilfem.md)
  endif()
  if(TARGET _soilfem)
    install(TARGETS _soilfem LIBRARY DESTINATION lib/python3/dist-packages/soillab)
  endif()
  # The notebook runs through the Python module, which only these packages hold.
  install(DIRECTORY "${soilmodels_soillab_examples}/fit" "${soilmodels_soillab_examples}/paths"
                    "${soilmodels_soillab_examples}/notebook" DESTINATION share/doc/soilmodels/examples)
  install(FILES "${soilmodels_soillab_examples}/README.md" DESTINATION share/doc/soilmodels/examples)
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_PACKAGE_NAME soilmodels)
set(CPACK_PACKAGE_VENDOR "soilmodels")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Soil constitutive models for a finite-element host, and soillab")
set(CPACK_PACKAGE_FILE_NAME "soilmodels-${PROJECT_VERSION}-${SOILMODELS_PLATFORM}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

# The .deb installs under /usr: the libraries in /usr/lib/soilmodels, soillab
# in /usr/bin, the Python module where Debian's python3 finds it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "soilmodels developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# dpkg-shlibdeps adds what soillab and the module link (libc6, libstdc++6,
# libgcc-s1); the module is built for one CPython version and needs numpy.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET _soillab)
  string(REPLACE "." ";" python_version_parts "${SOILLAB_PYTHON_VERSION}")
  list(GET python_version_parts 0 python_major)
  list(GET python_version_parts 1 python_minor)
  math(EXPR python_next_minor "${python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${SOILLAB_PYTHON_VERSION}), python3 (<< ${python_major}.${python_next_minor}), python3-numpy")
endif()
# gnuplot renders the command line's plots; pandas and matplotlib are the
# Python module's to_pandas() and plot().
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, python3-pandas, python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two elastic-perfectly plastic soil models (Drucker-Prager and Mohr-Coulomb\n with a tension cut-off) as shared libraries for a finite-element host, and\n soillab: laboratory tests, calibration and sweeps through the very library\n the host loads, from the command line and from Python.")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake")
include(CPack)
