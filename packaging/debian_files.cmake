# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) after the install rules have filled
# each package's staging tree: adds what Debian wants in every binary
# package and a plain `cmake --install` leaves out.
#   - the manual pages compressed with gzip -9n;
#   - usr/share/doc/PACKAGE/copyright, machine-readable, made from LICENSE;
#   - usr/share/doc/PACKAGE/changelog.gz, Debian format, made from
#     CHANGELOG.md;
#   - the package's lintian overrides, if it has any.
# Everything it needs comes from CPackConfig.cmake (packaging/cpack.cmake).

# CPack's install step leaves DESTDIR set; the paths below are whole.
set(ENV{DESTDIR} "")
set(source ${CPACK_CMF2INC_SOURCE_DIR})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/debian-files)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The lines of a file as a list. Semicolons and brackets, which a CMake list
# would split on or nest by, are held as control characters until decoded.
string(ASCII 1 held_semicolon)
string(ASCII 2 held_open)
string(ASCII 3 held_close)
function(read_lines path out)
  file(READ ${path} text)
  string(REPLACE ";" "${held_semicolon}" text "${text}")
  string(REPLACE "[" "${held_open}" text "${text}")
  string(REPLACE "]" "${held_close}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(write_decoded path text)
  string(REPLACE "${held_semicolon}" ";" text "${text}")
  string(REPLACE "${held_open}" "[" text "${text}")
  string(REPLACE "${held_close}" "]" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

function(gzip_in_place)
  if(ARGN)
    execute_process(COMMAND ${CPACK_CMF2INC_GZIP} -9nf ${ARGN}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# LICENSE's holder and text as a machine-readable copyright file.
function(make_copyright out)
  read_lines(${source}/LICENSE lines)
  set(holder "")
  set(text "")
  foreach(line IN LISTS lines)
    if(holder STREQUAL "")
      if(line MATCHES "^Copyright \\(c\\) (.+)$")
        set(holder "${CMAKE_MATCH_1}")
      endif()
    elseif(line STREQUAL "")
      if(NOT text STREQUAL "")
        string(APPEND text " .\n")
      endif()
    else()
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  if(holder STREQUAL "" OR text STREQUAL "")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c)' line and text after it")
  endif()
  write_decoded(${out} "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: cmf2inc

Files: *
Copyright: ${holder}
License: ${CPACK_CMF2INC_LICENSE_NAME}
${text}")
endfunction()

# CHANGELOG.md's "## VERSION - YYYY-MM-DD" sections and their "- " entries,
# each section one Debian changelog entry, back to the first version that was
# packaged.
function(make_changelog out)
  read_lines(${source}/CHANGELOG.md lines)
  set(text "")
  set(in_section FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) - ([0-9]+-[0-9]+-[0-9]+)$")
      if(CMAKE_MATCH_1 VERSION_LESS CPACK_CMF2INC_FIRST_PACKAGED_VERSION)
        break()
      endif()
      if(in_section)
        string(APPEND text "${trailer}\n")
      endif()
      set(in_section TRUE)
      execute_process(COMMAND date -R -u -d "${CMAKE_MATCH_2} 00:00:00"
                      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND text
             "cmf2inc (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
    elseif(NOT in_section OR line STREQUAL "")
    elseif(line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "CHANGELOG.md: not an entry of a version: ${line}")
    endif()
  endforeach()
  if(NOT in_section)
    message(FATAL_ERROR "CHANGELOG.md: no '## VERSION - YYYY-MM-DD' section")
  endif()
  write_decoded(${out} "${text}${trailer}")
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(made ${work}/${package})
  file(REMOVE_RECURSE ${made})

  file(GLOB pages ${root}/share/man/man*/*)
  list(FILTER pages EXCLUDE REGEX "\\.gz$")
  gzip_in_place(${pages})

  make_copyright(${made}/copyright)
  make_changelog(${made}/changelog)
  gzip_in_place(${made}/changelog)
  file(INSTALL ${made}/copyright ${made}/changelog.gz
       DESTINATION ${root}/share/doc/${package}
       FILE_PERMISSIONS ${file_permissions} MESSAGE_NEVER)

  set(overrides "${CPACK_CMF2INC_${upper}_LINTIAN_OVERRIDES}")
  if(overrides)
    file(INSTALL ${overrides} DESTINATION ${root}/share/lintian/overrides
         RENAME ${package} FILE_PERMISSIONS ${file_permissions} MESSAGE_NEVER)
  endif()
endforeach()
