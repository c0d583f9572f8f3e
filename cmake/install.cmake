# Installation: the component library, and the support library as a CMake
# package (find_package(Rovesk CONFIG) gives Rovesk::support).
include(CMakePackageConfigHelpers)

set(ROVESK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Rovesk)

install(TARGETS Rovesk
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Rovesk finds the global memory stand-in beside itself ($ORIGIN).
if(NOT WIN32)
    install(TARGETS global_memory
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(TARGETS support EXPORT RoveskTargets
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
    DESTINATION ${ROVESK_PACKAGE_DIR})
