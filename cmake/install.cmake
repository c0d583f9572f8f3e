# Installation: the component library, and the support library as a CMake
# package (find_package(Rovesk CONFIG) gives Rovesk::support).
install(TARGETS Rovesk
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
