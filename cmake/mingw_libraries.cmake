# The libraries of a Windows build made on Linux with MinGW-w64 (the
# windows-mingw preset): scripts/mingw-libraries.sh builds them from Debian's
# sources into prefixes outside the clone, one a library, and passes them as
# QUELLVAR_MINGW_PREFIXES. This file gives them the names that vcpkg's
# packages give them in a Visual Studio build (CURL::libcurl, ICU::uc, ...),
# so that the rest of the build is the same on both. They are static, so each
# also names the Windows libraries it needs itself.
list(APPEND CMAKE_PREFIX_PATH ${QUELLVAR_MINGW_PREFIXES})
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
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(${target} INTERFACE ${files} ${ARG_LINK})
  target_include_directories(${target} SYSTEM INTERFACE ${QUELLVAR_MINGW_INCLUDES})
  target_compile_definitions(${target} INTERFACE ${ARG_DEFINITIONS})
endfunction()

quellvar_mingw_library(ZLIB::ZLIB libz.a)
# Schannel and the Windows crypto and socket calls it stands on.
quellvar_mingw_library(CURL::libcurl libcurl.a DEFINITIONS CURL_STATICLIB
  LINK ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi)
# ICU's static libraries are named with an s on Windows; i18n is "in". Both
# names stand for all three in their link order, which a line that names uc
# before i18n would otherwise break.
quellvar_mingw_library(quellvar_icu libsicuin.a libsicuuc.a libsicudt.a
  DEFINITIONS U_STATIC_IMPLEMENTATION LINK advapi32)
foreach(component uc i18n)
  add_library(ICU::${component} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(ICU::${component} INTERFACE quellvar_icu)
endforeach()
quellvar_mingw_library(SQLite::SQLite3 libsqlite3.a)
quellvar_mingw_library(quellvar_xlsxwriter libxlsxwriter.a LINK ZLIB::ZLIB)
quellvar_mingw_library(LibArchive::LibArchive libarchive.a DEFINITIONS LIBARCHIVE_STATIC
  LINK ZLIB::ZLIB bcrypt)
quellvar_mingw_library(quellvar_pugixml libpugixml.a)

# Header-only nlohmann-json, from Debian's headers: the folder given to the
# compiler holds only it, so that no Linux system header is ever read.
set(QUELLVAR_MINGW_SHIM ${CMAKE_BINARY_DIR}/include-shim)
file(MAKE_DIRECTORY ${QUELLVAR_MINGW_SHIM})
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "/usr/include/nlohmann is missing: run scripts/install-deps.sh")
endif()
if(NOT EXISTS ${QUELLVAR_MINGW_SHIM}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${QUELLVAR_MINGW_SHIM}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QUELLVAR_MINGW_SHIM})

# libphonenumber, for the window's sign-up check, when the window's
# libraries were built (scripts/mingw-libraries.sh --window): with the
# protobuf-lite and abseil it was built against.
find_file(QUELLVAR_FOUND_libphonenumber.a libphonenumber.a PATHS ${QUELLVAR_MINGW_LIBDIRS}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(QUELLVAR_FOUND_libphonenumber.a)
  find_package(absl CONFIG REQUIRED)
  find_package(protobuf CONFIG REQUIRED)
  quellvar_mingw_library(libphonenumber::phonenumber libphonenumber.a
    DEFINITIONS I18N_PHONENUMBERS_USE_STDMUTEX LINK protobuf::libprotobuf-lite absl::node_hash_set absl::strings absl::synchronization
    ICU::i18n ICU::uc)
endif()
