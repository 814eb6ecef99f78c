# Read by cpack once for each package it makes: which install components go
# into it (CMakeLists.txt and cmake/modules/packaging*.cmake install them).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL debian manual desktop)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_COMPONENTS_ALL program manual tarball desktop)
    # Unpacks into calculadora-VERSION-Linux/, not into the current folder.
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
