# Installs a build into a staging folder (DESTDIR) with the prefix /usr/local and checks what a
# desktop needs of it: the program (without its debug information, which the built one keeps),
# a valid desktop entry and the icon in the hicolor theme.
# cmake -DBUILD_DIR=<build> -DAPP_ID=<id> -DREADELF=<readelf> -DBUILT=<built program>
#       -DOUT=<staging folder> -P this file

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT}")
set(ENV{DESTDIR} "${OUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr/local
                RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install: cmake --install failed (${status}):\n${listing}${errors}")
endif()

set(root "${OUT}/usr/local")
set(expected
  "bin/zorv"
  "share/applications/${APP_ID}.desktop"
  "share/icons/hicolor/scalable/apps/${APP_ID}.svg")
foreach(size 16 24 32 48 64 128 256 512)
  list(APPEND expected "share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "install: ${file} is missing under the prefix; cmake --install said:\n${listing}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE "${OUT}" "${OUT}/*")
foreach(file IN LISTS installed)
  if(NOT file MATCHES "^usr/local/")
    message(FATAL_ERROR "install: ${file} landed outside the prefix")
  endif()
endforeach()

execute_process(COMMAND "${root}/bin/zorv" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0 OR NOT help MATCHES "^usage: zorv ")
  message(FATAL_ERROR "install: the installed program does not run (${status}): ${help}")
endif()

# The section table of an ELF file, as readelf prints it.
function(sections_of file out)
  execute_process(COMMAND "${READELF}" --section-headers --wide "${file}" RESULT_VARIABLE status OUTPUT_VARIABLE table)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "install: readelf could not read ${file} (${status})")
  endif()
  set(${out} "${table}" PARENT_SCOPE)
endfunction()
sections_of("${BUILT}" built_sections)
if(NOT built_sections MATCHES " [.]debug_info ")
  message(FATAL_ERROR "install: the built program has no debug information to compare with")
endif()
sections_of("${root}/bin/zorv" installed_sections)
if(installed_sections MATCHES " ([.]z?debug_[a-z_]+) ")
  message(FATAL_ERROR "install: the installed program keeps its debug information (${CMAKE_MATCH_1})")
endif()
if(NOT installed_sections MATCHES " [.]symtab ")
  message(FATAL_ERROR "install: the installed program lost its symbol table, which names the functions of a crash report")
endif()

find_program(validate desktop-file-validate)
if(NOT validate)
  message(FATAL_ERROR "install: desktop-file-validate is missing (scripts/setup installs desktop-file-utils)")
endif()
execute_process(COMMAND "${validate}" "${root}/share/applications/${APP_ID}.desktop"
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "install: the desktop entry is not valid:\n${said}")
endif()
file(STRINGS "${root}/share/applications/${APP_ID}.desktop" entry)
foreach(line "Exec=zorv %f" "Icon=${APP_ID}" "Categories=Development;RevisionControl;" "Name=Lorvandel")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "install: the desktop entry lacks the line \"${line}\"")
  endif()
endforeach()
