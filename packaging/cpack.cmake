# The Debian packages, made by CPack from the install rules (`cpack -G DEB`
# in a build folder, or the package workflow). Each component is its own
# package: the converter is static and depends on nothing; a program that
# links shared libraries gets its Depends from dpkg-shlibdeps.
set(CMF2INC_PACKAGE_MAINTAINER "cmf2inc developers <cmf2inc@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")
find_program(CMF2INC_GZIP gzip REQUIRED)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cmf2inc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Beside the build, wherever cpack runs from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CMF2INC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL converter)

set(CPACK_DEBIAN_CONVERTER_PACKAGE_NAME cmf2inc)
set(CPACK_DEBIAN_CONVERTER_DESCRIPTION
"convert Creative Music File songs into assembler include listings
cmf2inc writes a CMF song's FM instruments and its music, re-coded as score
code for nine OPL2 voices, as data for MASM, NASM or GNU as, so that a
program with its own FM music player can assemble the song into its data.")
# The release build links the converter statically: no Depends, and lintian
# is told why it is static. A shared build gets its Depends computed.
if(CMF2INC_STATIC)
  set(CPACK_DEBIAN_CONVERTER_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_CMF2INC_CONVERTER_LINTIAN_OVERRIDES
      ${CMAKE_CURRENT_LIST_DIR}/cmf2inc.lintian-overrides)
else()
  set(CPACK_DEBIAN_CONVERTER_PACKAGE_SHLIBDEPS ON)
endif()

if(TARGET cmf2inc-preview)
  list(APPEND CPACK_COMPONENTS_ALL preview)
  set(CPACK_DEBIAN_PREVIEW_PACKAGE_NAME cmf2inc-preview)
  set(CPACK_DEBIAN_PREVIEW_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PREVIEW_DESCRIPTION
"hear and see what cmf2inc makes of a Creative Music File song
cmf2inc-preview converts a CMF song as cmf2inc does, plays the listing
through an OPL2 emulator into a WAV file and writes an HTML report of what
the conversion kept, moved and lost.")
endif()

# Debian's own files of every package: see debian_files.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
set(CPACK_CMF2INC_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_CMF2INC_GZIP ${CMF2INC_GZIP})
# Debian's changelog begins with the first version that was packaged;
# CHANGELOG.md keeps the whole history.
set(CPACK_CMF2INC_FIRST_PACKAGED_VERSION 1.1.0)
# DEP-5's name for the MIT licence of LICENSE.
set(CPACK_CMF2INC_LICENSE_NAME Expat)

include(CPack)
