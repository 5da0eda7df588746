# The Windows program is one self-contained executable: the C++ runtime, winpthread and
# every library are linked statically, so no DLL beyond the system's ships beside it.
add_link_options(-static)

# zlib comes from the toolchain, which also has an import library of its DLL: the build
# names its static library (ZLIB_LIBRARY) for the libraries that find it themselves.
# Static libcurl and libarchive must not declare their functions as DLL imports, and
# bring the system libraries they call.
if(TARGET CURL::libcurl)
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               ws2_32 crypt32 bcrypt advapi32)
endif()
# The static library by its full name: a prefix built by an older recipe also holds an import
# library of the DLL, which the toolchain would otherwise prefer.
find_library(ZORVA_ARCHIVE_LIBRARY libarchive.a REQUIRED)
set_property(TARGET LibArchive::LibArchive PROPERTY IMPORTED_LOCATION ${ZORVA_ARCHIVE_LIBRARY})
find_library(ZORVA_LZMA_LIBRARY lzma REQUIRED)
find_library(ZORVA_BZ2_LIBRARY bz2 REQUIRED)
find_library(ZORVA_ZSTD_LIBRARY zstd REQUIRED)
find_library(ZORVA_Z_LIBRARY libz.a REQUIRED)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
             LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             ${ZORVA_LZMA_LIBRARY} ${ZORVA_BZ2_LIBRARY} ${ZORVA_ZSTD_LIBRARY} ${ZORVA_Z_LIBRARY}
             bcrypt advapi32)
# The cross-built libsodium is static only.
target_compile_definitions(zorva_sodium INTERFACE SODIUM_STATIC)
target_link_libraries(zorva_fltk INTERFACE ole32 uuid comctl32 gdi32 comdlg32 winspool ws2_32)

# The shipped program carries no symbols.
add_link_options($<$<CONFIG:Release>:-s>)

# Listing a test program's cases runs it, under Wine: leave that to CTest, inside the Wine
# session that scripts/windows/check.sh opens, rather than to the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The program's version, as the build sets it for the program itself.
if(NOT ZORVA_UPDATER_VERSION MATCHES "^([0-9]+)(\\.([0-9]))?$")
  message(FATAL_ERROR "ZORVA_UPDATER_VERSION is not a version such as 3 or 3.1")
endif()
set(ZORVA_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ZORVA_VERSION_MINOR 0)
if(CMAKE_MATCH_3)
  set(ZORVA_VERSION_MINOR ${CMAKE_MATCH_3})
endif()

# Gives a program its manifest (src/app/windows/program.manifest.in), the icon that
# make_icon.py draws, and a version record naming the program and the version above.
function(zorva_windows_resources target description)
  set(resources ${PROJECT_SOURCE_DIR}/src/app/windows)
  set(ZORVA_ICON ${PROJECT_BINARY_DIR}/zorva.ico)
  # Drawn once for every program; the interpreter is known only once the project found it.
  if(NOT TARGET zorva_icon)
    add_custom_command(OUTPUT ${ZORVA_ICON}
                       COMMAND ${Python3_EXECUTABLE} ${resources}/make_icon.py ${ZORVA_ICON}
                       DEPENDS ${resources}/make_icon.py VERBATIM)
    add_custom_target(zorva_icon DEPENDS ${ZORVA_ICON})
  endif()
  set(ZORVA_PROGRAM_FILE ${target})
  set(ZORVA_PROGRAM_DESCRIPTION ${description})
  set(ZORVA_FILE_VERSION ${ZORVA_VERSION_MAJOR}.${ZORVA_VERSION_MINOR}.0.0)
  set(ZORVA_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${resources}/program.manifest.in ${ZORVA_MANIFEST} @ONLY)
  configure_file(${resources}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ZORVA_MANIFEST};${ZORVA_ICON}")
  add_dependencies(${target} zorva_icon)
endfunction()
