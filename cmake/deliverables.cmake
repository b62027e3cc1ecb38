# soilmodels_add_deliverable(<name> FLAVOUR <64|32A|32B>)
#
# Builds one deliverable as a shared library from the library units, its
# flavour and exports/<name>.def. The definition file is the one source of
# the exported names: the Windows linker reads it directly; for the native
# build it is turned into a version script (the exported names, everything
# else local) and one linker alias per exported name. Decorated standard-call
# names (_name@N) exist only on Windows and are skipped natively.

include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

function(soilmodels_read_exports def_file out_pairs)
  file(STRINGS "${def_file}" lines)
  set(pairs)
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ";.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
      continue()
    endif()
    if(NOT in_exports)
      continue()
    endif()
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_@]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)?$")
      set(exported "${CMAKE_MATCH_1}")
      set(internal "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)?$")
      set(exported "${CMAKE_MATCH_1}")
      set(internal "${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${def_file}: cannot read export line '${line}'")
    endif()
    list(APPEND pairs "${exported}=${internal}")
  endforeach()
  set(${out_pairs} "${pairs}" PARENT_SCOPE)
endfunction()

function(soilmodels_add_deliverable name)
  cmake_parse_arguments(ARG "" "FLAVOUR" "" ${ARGN})
  set(def_file "${PROJECT_SOURCE_DIR}/exports/${name}.def")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def_file}")

  add_library(${name} SHARED "${PROJECT_SOURCE_DIR}/src/flavour.cpp")
  if(NOT ARG_FLAVOUR STREQUAL "64")
    target_compile_definitions(${name} PRIVATE SOILMODELS_FLAVOUR_${ARG_FLAVOUR})
  endif()
  target_link_libraries(${name} PRIVATE soilmodels_units)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${SOILMODELS_DIST_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${SOILMODELS_DIST_DIR}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/implib")

  if(WIN32)
    target_sources(${name} PRIVATE "${def_file}")
    set(export_set_64 "entry point USER_MOD only")
    set(export_set_32A "lower-case exports with standard-call aliases")
    set(export_set_32B "mixed-case exports")
    soilmodels_add_version_resource(${name} "${name}.dll"
                                    "Soil models for a finite-element host, ${export_set_${ARG_FLAVOUR}}" DLL)
    # No libgcc, libstdc++ or winpthread DLL: a host cannot be expected to have them.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    soilmodels_read_exports("${def_file}" pairs)
    set(globals)
    set(options)
    foreach(pair IN LISTS pairs)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 exported)
      list(GET pair 1 internal)
      if(exported MATCHES "@")
        continue()
      endif()
      string(APPEND globals "    ${exported};\n")
      list(APPEND options "LINKER:--undefined=${internal}")
      if(NOT exported STREQUAL internal)
        list(APPEND options "LINKER:--defsym=${exported}=${internal}")
      endif()
    endforeach()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
    file(WRITE "${script}" "{\n  global:\n${globals}  local:\n    *;\n};\n")
    target_link_options(${name} PRIVATE ${options} "LINKER:--version-script=${script}"
                        "LINKER:--no-undefined")
    # The runtime is linked in, except under the sanitizers: there the shared
    # runtime keeps its start-up allocations reachable after dlclose, so that
    # the leak checker reports only leaks of ours.
    if(NOT SOILMODELS_SANITIZE AND NOT SOILMODELS_TSAN)
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${script}")
  endif()
endfunction()
