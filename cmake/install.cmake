# Installation: the kit a component author builds against, as the CMake
# package Rovesk (find_package(Rovesk CONFIG)), with Rovesk itself and the
# reference host udm-host.
#
#   Rovesk::records        the family's records and constants (interface/records.h)
#   Rovesk::component      the entry points, block access, host services and
#                          the UDMMain64 frame (interface/component.h)
#   Rovesk::support        the family's support library (support/*.h)
#   Rovesk::global_memory  GlobalLock and friends: kernel32 on Windows, the
#                          stand-in shared library elsewhere
#   Rovesk::ground         Rovesk.so / Rovesk.dll, the translational ground
#   Rovesk::udm-host       the reference host
#   rovesk_component()     makes a shared library a component of the family
include(CMakePackageConfigHelpers)

set(ROVESK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Rovesk)

set_target_properties(Rovesk PROPERTIES EXPORT_NAME ground)
set(installed Rovesk records component support global_memory)
if(TARGET udm-host)
    list(APPEND installed udm-host)
    if(NOT WIN32)
        # Finds the global memory stand-in in the library folder.
        file(RELATIVE_PATH lib_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
             ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
        set_target_properties(udm-host PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
    endif()
endif()

# Rovesk finds the global memory stand-in beside itself ($ORIGIN).
install(TARGETS ${installed} EXPORT RoveskTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rovesk)
install(EXPORT RoveskTargets
    NAMESPACE Rovesk::
    FILE RoveskTargets.cmake
    DESTINATION ${ROVESK_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RoveskConfig.cmake.in
    ${PROJECT_BINARY_DIR}/RoveskConfig.cmake
    INSTALL_DESTINATION ${ROVESK_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RoveskConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/RoveskConfig.cmake
    ${PROJECT_BINARY_DIR}/RoveskConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/RoveskComponent.cmake
    ${PROJECT_SOURCE_DIR}/cmake/component-exports.map
    ${PROJECT_SOURCE_DIR}/cmake/component-exports.def
    DESTINATION ${ROVESK_PACKAGE_DIR})
