# The core and the terminal runner linked for Windows, statically, with the
# libraries that scripts/mingw-libraries.sh builds from Debian's sources
# (QUELLVAR_MINGW_PREFIXES, one prefix a library), zlib from Debian's
# libz-mingw-w64-dev and nlohmann-json's headers from Debian's package. The
# window's files are compiled for syntax only: Qt is not built for Windows
# here, and Qt's Linux configuration header describes a Linux Qt.

# The headers the core's build generates, made the same way.
file(STRINGS ${QUELLVAR_ROOT}/CMakeLists.txt project_line REGEX "^project\\(quellvar")
string(REGEX REPLACE ".* VERSION ([0-9.]+) .*" "\\1" PROJECT_VERSION "${project_line}")
set(QUELLVAR_SAFER_URL "https://safer.fmcsa.dot.gov")
set(QUELLVAR_OPEN_DATA_URL "https://data.transportation.gov")
set(QUELLVAR_WEBSITE_URL "https://www.quellvar.example")
set(QUELLVAR_SOCIAL_URL "https://www.linkedin.com/company/quellvar")
set(QUELLVAR_WHATSAPP_URL "https://wa.me/")
set(QUELLVAR_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${QUELLVAR_CORE}/service_addresses.hpp.in ${QUELLVAR_GENERATED}/service_addresses.hpp @ONLY)
configure_file(${QUELLVAR_CORE}/version.hpp.in ${QUELLVAR_GENERATED}/version.hpp @ONLY)
add_custom_command(
  OUTPUT ${QUELLVAR_GENERATED}/carrier_fields_script.hpp
  COMMAND ${CMAKE_COMMAND}
    -DINPUT=${QUELLVAR_CORE}/site/carrier_fields.js
    -DOUTPUT=${QUELLVAR_GENERATED}/carrier_fields_script.hpp
    -DNAME=CARRIER_FIELDS_SCRIPT
    -P ${QUELLVAR_ROOT}/cmake/embed_text.cmake
  DEPENDS ${QUELLVAR_CORE}/site/carrier_fields.js ${QUELLVAR_ROOT}/cmake/embed_text.cmake
  VERBATIM)

# Header-only libraries and those read for the syntax check, from Debian's
# headers: include-shim/ holds only them, so that no Linux system header is
# ever read.
set(QUELLVAR_SHIM ${CMAKE_CURRENT_BINARY_DIR}/include-shim)
file(MAKE_DIRECTORY ${QUELLVAR_SHIM})
foreach(header nlohmann phonenumbers google absl)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: run scripts/install-deps.sh")
  endif()
  if(NOT EXISTS ${QUELLVAR_SHIM}/${header})
    file(CREATE_LINK /usr/include/${header} ${QUELLVAR_SHIM}/${header} SYMBOLIC)
  endif()
endforeach()

# The libraries built for Windows.
set(QUELLVAR_MINGW_PREFIXES "" CACHE STRING
  "Prefixes of the libraries built for Windows (scripts/mingw-libraries.sh), separated by ;")
if(NOT QUELLVAR_MINGW_PREFIXES)
  message(FATAL_ERROR "QUELLVAR_MINGW_PREFIXES is empty: configure with scripts/windows-check.sh")
endif()
set(QUELLVAR_MINGW_INCLUDES)
set(QUELLVAR_MINGW_LIBDIRS)
foreach(prefix ${QUELLVAR_MINGW_PREFIXES})
  list(APPEND QUELLVAR_MINGW_INCLUDES ${prefix}/include)
  list(APPEND QUELLVAR_MINGW_LIBDIRS ${prefix}/lib)
endforeach()

# quellvar_mingw_library(TARGET FILE... [DEFINITIONS d...] [LINK l...]): an
# imported target for the static libraries FILE... (in link order) found in
# the prefixes; DEFINITIONS for its users, LINK for what it needs itself.
function(quellvar_mingw_library target)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;LINK" ${ARGN})
  set(files)
  foreach(name ${ARG_UNPARSED_ARGUMENTS})
    find_file(QUELLVAR_FOUND_${name} ${name} PATHS ${QUELLVAR_MINGW_LIBDIRS}
      /usr/${QUELLVAR_MINGW_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    list(APPEND files ${QUELLVAR_FOUND_${name}})
  endforeach()
  add_library(${target} INTERFACE IMPORTED)
  target_link_libraries(${target} INTERFACE ${files} ${ARG_LINK})
  target_include_directories(${target} SYSTEM INTERFACE ${QUELLVAR_MINGW_INCLUDES})
  target_compile_definitions(${target} INTERFACE ${ARG_DEFINITIONS})
endfunction()

quellvar_mingw_library(quellvar_zlib libz.a)
# Schannel and the Windows crypto and socket calls it stands on.
quellvar_mingw_library(quellvar_curl libcurl.a DEFINITIONS CURL_STATICLIB
  LINK quellvar_zlib ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi)
# ICU's static libraries are named with an s on Windows; i18n is "in".
quellvar_mingw_library(quellvar_icu libsicuin.a libsicuuc.a libsicudt.a
  DEFINITIONS U_STATIC_IMPLEMENTATION LINK advapi32)
quellvar_mingw_library(quellvar_sqlite libsqlite3.a)
quellvar_mingw_library(quellvar_xlsxwriter libxlsxwriter.a LINK quellvar_zlib)
quellvar_mingw_library(quellvar_archive libarchive.a DEFINITIONS LIBARCHIVE_STATIC
  LINK quellvar_zlib bcrypt)
quellvar_mingw_library(quellvar_pugixml libpugixml.a)

# The core, as src/core/CMakeLists.txt makes it, but for the sign-up check,
# which only the window calls.
file(GLOB QUELLVAR_CORE_SOURCES CONFIGURE_DEPENDS
  ${QUELLVAR_CORE}/*.cpp ${QUELLVAR_CORE}/site/*.cpp ${QUELLVAR_CORE}/files/*.cpp
  ${QUELLVAR_CORE}/net/*.cpp ${QUELLVAR_CORE}/settings/*.cpp ${QUELLVAR_CORE}/window/*.cpp
  ${QUELLVAR_CORE}/log/*.cpp ${QUELLVAR_CORE}/shared/*.cpp ${QUELLVAR_CORE}/engine/*.cpp
  ${QUELLVAR_CORE}/webdriver/*.cpp)
list(REMOVE_ITEM QUELLVAR_CORE_SOURCES ${QUELLVAR_CORE}/window/signup_check.cpp)
add_library(quellvar_core STATIC ${QUELLVAR_CORE_SOURCES}
            ${QUELLVAR_GENERATED}/carrier_fields_script.hpp)
target_include_directories(quellvar_core PUBLIC ${QUELLVAR_CORE} ${QUELLVAR_GENERATED})
target_include_directories(quellvar_core SYSTEM PUBLIC ${QUELLVAR_SHIM})
target_link_libraries(quellvar_core PUBLIC quellvar_platform quellvar_curl quellvar_icu
  quellvar_sqlite quellvar_xlsxwriter quellvar_archive)

# The terminal runner.
add_library(quellvar_cli_lib STATIC ${QUELLVAR_ROOT}/src/cli/terminal_runner.cpp
                                    ${QUELLVAR_ROOT}/src/cli/status_line.cpp)
target_include_directories(quellvar_cli_lib PUBLIC ${QUELLVAR_ROOT}/src/cli)
target_link_libraries(quellvar_cli_lib PUBLIC quellvar_core)
# Its manifest (UTF-8 code page, long paths, Windows 10 and 11) and icon,
# as the Visual Studio build embeds them.
set(QUELLVAR_CLI_RC ${QUELLVAR_ROOT}/src/cli/quellvar-cli.rc)
set_property(SOURCE ${QUELLVAR_CLI_RC} APPEND PROPERTY INCLUDE_DIRECTORIES
  ${QUELLVAR_ROOT}/src/cli ${QUELLVAR_ROOT}/assets)
add_executable(quellvar-cli ${QUELLVAR_ROOT}/src/cli/main.cpp ${QUELLVAR_CLI_RC})
target_link_libraries(quellvar-cli PRIVATE quellvar_cli_lib)

# The window and the sign-up check: syntax only.
file(GLOB QUELLVAR_FRONT_END_SOURCES CONFIGURE_DEPENDS ${QUELLVAR_ROOT}/src/app/*.cpp)
add_library(quellvar_front_ends_for_windows OBJECT ${QUELLVAR_FRONT_END_SOURCES}
            ${QUELLVAR_CORE}/window/signup_check.cpp)
target_compile_options(quellvar_front_ends_for_windows PRIVATE -fsyntax-only)
set(QUELLVAR_QT /usr/include/x86_64-linux-gnu/qt6)
target_include_directories(quellvar_front_ends_for_windows PRIVATE
  ${QUELLVAR_CORE} ${QUELLVAR_GENERATED} ${QUELLVAR_ROOT}/src/app ${QUELLVAR_ROOT}/src/cli)
target_include_directories(quellvar_front_ends_for_windows SYSTEM PRIVATE
  ${QUELLVAR_SHIM} ${QUELLVAR_MINGW_INCLUDES} ${QUELLVAR_QT} ${QUELLVAR_QT}/QtCore
  ${QUELLVAR_QT}/QtGui ${QUELLVAR_QT}/QtQml ${QUELLVAR_QT}/QtQuick
  ${QUELLVAR_QT}/QtQuickControls2 ${QUELLVAR_QT}/QtDBus)
# libphonenumber's headers as Debian builds them assume POSIX threads.
target_compile_definitions(quellvar_front_ends_for_windows PRIVATE
  I18N_PHONENUMBERS_NO_THREAD_SAFETY U_STATIC_IMPLEMENTATION CURL_STATICLIB)
