# Installing the library for use from elsewhere: versioned shared objects, the public header with the
# platform headers it includes, the headers of the shared data (ComPar) and of the message handler, a
# CMake package, a pkg-config file, vornproj and its manual page, vorninfo.ini in the configuration
# folder, and a Debian package through CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_LIBRARIES VornProjData vornplatform Tovrel Kestun VornCalSData)
set(VORN_INCLUDE_SUBDIR vornprojdata)
set(VORN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VornProjData)

# Every shared object carries its major version in its name (SONAME libVornProjData.so.1); an installed
# library finds the others beside it, the installed program finds them in the library folder.
file(RELATIVE_PATH VORN_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
foreach(lib IN LISTS VORN_LIBRARIES)
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                          INSTALL_RPATH "$ORIGIN")
endforeach()
if(TARGET vornproj)
  set_target_properties(vornproj PROPERTIES INSTALL_RPATH "$ORIGIN/${VORN_BIN_TO_LIB}")
endif()

# The public header and the two platform headers it includes, in a folder of their own so that afx.h
# and the like never meet a host's other headers; beside them ComPar's header (a host names the folder
# of vorninfo.ini with it) and the message handler's (a host takes the library's messages with it).
install(FILES ${CMAKE_SOURCE_DIR}/include/VornProjData.h ${CMAKE_SOURCE_DIR}/platform/include/afx.h
              ${CMAKE_SOURCE_DIR}/platform/include/wintypes.h ${CMAKE_SOURCE_DIR}/src/extern/VornCalSData.h
              ${CMAKE_SOURCE_DIR}/platform/include/vornmessages.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${VORN_INCLUDE_SUBDIR})

# A host links the product, the platform layer and the shared data (ComPar); the other sibling stand-ins
# are loaded by the product only, so they come without the unversioned name a linker looks for.
install(TARGETS VornProjData vornplatform VornCalSData
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tovrel Kestun
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The CMake package. Its imported targets are written here rather than exported, so the build's own
# targets keep their source-tree include folders and private links as they are; the sibling stand-ins
# are found beside the product through its RUNPATH.
file(RELATIVE_PATH VORN_PACKAGE_TO_PREFIX "/${VORN_PACKAGE_DIR}" "/")
# Where an imported library's files lie: a DLL with its import library on Windows, a shared object with
# its SONAME elsewhere.
function(vorn_imported_files target out)
  if(WIN32)
    set(files "IMPORTED_LOCATION \"\${_vorn_prefix}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
    IMPORTED_IMPLIB \"\${_vorn_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:${target}>\"")
  else()
    set(files "IMPORTED_LOCATION \"\${_vorn_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>\"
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
  # the destination is relative, so an install with --prefix (or a moved tree) keeps its own.
  if(VORN_CONFIG_FOLDER_RELATIVE)
    set(VORN_CONFIG_DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/vornprojdata)
  else()
    set(VORN_CONFIG_DESTINATION ${VORN_CONFIG_DIR})
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/tools/vornproj/vorninfo.ini DESTINATION ${VORN_CONFIG_DESTINATION})

  # The manual page, made from the program's own --help and --version, with the sections of
  # vornproj.h2m.
  find_program(VORN_HELP2MAN help2man)
  # It runs the program, so a cross build (whose program this machine cannot run) has none.
  if(VORN_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(VORN_MANPAGE ${CMAKE_BINARY_DIR}/package/vornproj.1)
    add_custom_command(OUTPUT ${VORN_MANPAGE}
                       COMMAND ${VORN_HELP2MAN} --no-info --section=1
                               "--name=inspect, export, import, compare and draw project documents"
                               --include=${CMAKE_CURRENT_LIST_DIR}/vornproj.h2m
                               --output=${VORN_MANPAGE} $<TARGET_FILE:vornproj>
                       DEPENDS vornproj ${CMAKE_CURRENT_LIST_DIR}/vornproj.h2m
                       COMMENT "Making the manual page of vornproj")
    add_custom_target(vornproj_manpage ALL DEPENDS ${VORN_MANPAGE})
    install(FILES ${VORN_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "No help2man, or a cross build: vornproj is installed without its manual page")
  endif()
endif()

# cpack -G DEB: one package with everything above; its dependencies come from the shared objects.
set(CPACK_PACKAGE_NAME vornprojdata)
set(CPACK_PACKAGE_VENDOR "VornProjData")
set(CPACK_PACKAGE_CONTACT "VornProjData maintainers <vornprojdata@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "project-data library of a quantity-takeoff application, and its command line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The package's own libraries satisfy one another; dpkg-shlibdeps finds them in the staging tree.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
