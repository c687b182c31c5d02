# Installing the library for use from elsewhere: versioned shared objects, the public header with the
# platform headers it includes, the headers of the shared data (ComPar) and of the message handler, a
# CMake package, a pkg-config file, and vornproj with its vorninfo.ini (in the configuration folder),
# manual page and bash completion. The Debian packages are built from these rules by debian/ (see
# docs/packaging.md and scripts/package.sh).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_LIBRARIES VornProjData vornplatform Tovrel Kestun VornCalSData)
set(VORN_SIBLINGS Tovrel Kestun VornCalSData)
set(VORN_INCLUDE_SUBDIR vornprojdata)
set(VORN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VornProjData)
# The sibling stand-ins are this library's own and are not the libraries they stand in for: they live in a
# private folder of the library folder, never under their names beside the system's libraries.
set(VORN_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vornprojdata)

# Every shared object carries its major version in its name (SONAME libVornProjData.so.1). Each finds
# what it needs relative to itself, so an installed tree may be moved: the product and the program reach
# the private folder, a sibling its fellows beside it and the platform layer one folder up.
file(RELATIVE_PATH VORN_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
foreach(lib IN LISTS VORN_LIBRARIES)
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()
set_target_properties(VornProjData PROPERTIES INSTALL_RPATH "$ORIGIN/vornprojdata")
set_target_properties(${VORN_SIBLINGS} PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/..")
if(TARGET vornproj)
  set_target_properties(vornproj PROPERTIES
                        INSTALL_RPATH "$ORIGIN/${VORN_BIN_TO_LIB}:$ORIGIN/${VORN_BIN_TO_LIB}/vornprojdata")
endif()

# The public header and the two platform headers it includes, in a folder of their own so that afx.h
# and the like never meet a host's other headers; beside them ComPar's header (a host names the folder
# of vorninfo.ini with it) and the message handler's (a host takes the library's messages with it).
install(FILES ${CMAKE_SOURCE_DIR}/include/VornProjData.h ${CMAKE_SOURCE_DIR}/platform/include/afx.h
              ${CMAKE_SOURCE_DIR}/platform/include/wintypes.h ${CMAKE_SOURCE_DIR}/src/extern/VornCalSData.h
              ${CMAKE_SOURCE_DIR}/platform/include/vornmessages.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${VORN_INCLUDE_SUBDIR})

# A host links the product, the platform layer and the shared data (ComPar); the other sibling stand-ins
# are loaded by the product only, so they come without the unversioned name a linker looks for. The
# shared data is a stand-in too and stays in the private folder, its unversioned name beside it.
install(TARGETS VornProjData vornplatform
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS VornCalSData
        LIBRARY DESTINATION ${VORN_PRIVATE_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tovrel Kestun
        LIBRARY DESTINATION ${VORN_PRIVATE_LIBDIR} NAMELINK_SKIP
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The CMake package. Its imported targets are written here rather than exported, so the build's own
# targets keep their source-tree include folders and private links as they are; the sibling stand-ins
# are found beside the product through its RUNPATH.
file(RELATIVE_PATH VORN_PACKAGE_TO_PREFIX "/${VORN_PACKAGE_DIR}" "/")
# Where an imported library's files lie: a DLL with its import library on Windows, a shared object with
# its SONAME elsewhere.
function(vorn_imported_files target out)
  set(libdir ${CMAKE_INSTALL_LIBDIR})
  if(target STREQUAL "VornCalSData")
    set(libdir ${VORN_PRIVATE_LIBDIR})
  endif()
  if(WIN32)
    set(files "IMPORTED_LOCATION \"\${_vorn_prefix}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
    IMPORTED_IMPLIB \"\${_vorn_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:${target}>\"")
  else()
    set(files "IMPORTED_LOCATION \"\${_vorn_prefix}/${libdir}/$<TARGET_FILE_NAME:${target}>\"
    IMPORTED_SONAME \"$<TARGET_SONAME_FILE_NAME:${target}>\"")
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
vorn_imported_files(vornplatform VORN_IMPORTED_PLATFORM)
vorn_imported_files(VornCalSData VORN_IMPORTED_SHARED_DATA)
vorn_imported_files(VornProjData VORN_IMPORTED_PRODUCT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VornProjDataConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/VornProjDataConfig.cmake.gen @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/VornProjDataConfig.cmake
     INPUT ${CMAKE_BINARY_DIR}/package/VornProjDataConfig.cmake.gen)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/VornProjDataConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/VornProjDataConfig.cmake
              ${CMAKE_BINARY_DIR}/package/VornProjDataConfigVersion.cmake
        DESTINATION ${VORN_PACKAGE_DIR})

# The pkg-config file names its prefix relative to its own folder, so an installed tree may be moved.
file(RELATIVE_PATH VORN_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VORN_PC_TO_PREFIX "${VORN_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornprojdata.pc.in ${CMAKE_BINARY_DIR}/package/vornprojdata.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vornprojdata.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET vornproj)
  install(TARGETS vornproj RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The shared-data library looks for vorninfo.ini in the program's folder, else in the configuration
  # folder: the one the build generates goes there, for vornproj and every host alike. Inside the prefix
  # the destination is relative, so an install with --prefix (or a moved tree) keeps its own; outside it
  # (/etc for the prefix /usr, as the packages have it) it is that folder.
  if(VORN_CONFIG_FOLDER_RELATIVE)
    set(VORN_CONFIG_DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/vornprojdata)
  else()
    set(VORN_CONFIG_DESTINATION ${VORN_CONFIG_DIR})
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/tools/vornproj/vorninfo.ini DESTINATION ${VORN_CONFIG_DESTINATION})
  # The written manual page and the bash completion.
  install(FILES ${CMAKE_SOURCE_DIR}/tools/vornproj/vornproj.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/vornproj/completion/vornproj
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
