# The rest of our own code compiled for Windows: the core, the terminal
# runner and the window. The libraries they stand on are not built for
# Windows here, so nothing is linked; their headers are, where they suit any
# platform, read from include-shim/, a folder that holds only them, and from
# the folder of Qt's headers (which holds no system header), so that no Linux
# system header is ever read. Qt's Linux configuration header describes a
# Linux Qt, which is why the window's files are checked for syntax only.

# The headers the core's build generates, made the same way.
set(QUELLVAR_SAFER_URL "https://safer.fmcsa.dot.gov")
set(QUELLVAR_OPEN_DATA_URL "https://data.transportation.gov")
set(QUELLVAR_WEBSITE_URL "https://www.quellvar.example")
set(QUELLVAR_SOCIAL_URL "https://www.linkedin.com/company/quellvar")
set(QUELLVAR_WHATSAPP_URL "https://wa.me/")
set(PROJECT_VERSION 1.0)
set(QUELLVAR_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${QUELLVAR_CORE}/service_addresses.hpp.in ${QUELLVAR_GENERATED}/service_addresses.hpp @ONLY)
configure_file(${QUELLVAR_CORE}/version.hpp.in ${QUELLVAR_GENERATED}/version.hpp @ONLY)
add_custom_command(
  OUTPUT ${QUELLVAR_GENERATED}/carrier_fields_script.hpp
  COMMAND ${CMAKE_COMMAND}
    -DINPUT=${QUELLVAR_CORE}/carrier_fields.js
    -DOUTPUT=${QUELLVAR_GENERATED}/carrier_fields_script.hpp
    -DNAME=CARRIER_FIELDS_SCRIPT
    -P ${QUELLVAR_ROOT}/cmake/embed_text.cmake
  DEPENDS ${QUELLVAR_CORE}/carrier_fields.js ${QUELLVAR_ROOT}/cmake/embed_text.cmake
  VERBATIM)

foreach(header nlohmann sqlite3.h xlsxwriter.h xlsxwriter archive.h archive_entry.h unicode
               phonenumbers google absl x86_64-linux-gnu/curl)
  get_filename_component(name ${header} NAME)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: run scripts/install-deps.sh")
  endif()
  if(NOT EXISTS ${QUELLVAR_SHIM}/${name})
    file(CREATE_LINK /usr/include/${header} ${QUELLVAR_SHIM}/${name} SYMBOLIC)
  endif()
endforeach()
set(QUELLVAR_QT /usr/include/x86_64-linux-gnu/qt6)

# The core: compiled to objects, as a Windows build compiles it.
add_library(quellvar_core_for_windows OBJECT ${QUELLVAR_CORE_SOURCES}
            ${QUELLVAR_GENERATED}/carrier_fields_script.hpp)
target_include_directories(quellvar_core_for_windows PRIVATE ${QUELLVAR_CORE} ${QUELLVAR_GENERATED})
target_include_directories(quellvar_core_for_windows SYSTEM PRIVATE ${QUELLVAR_SHIM})
# libphonenumber's headers as Debian builds them assume POSIX threads.
target_compile_definitions(quellvar_core_for_windows PRIVATE I18N_PHONENUMBERS_NO_THREAD_SAFETY)

# The terminal runner and the window: syntax only.
file(GLOB QUELLVAR_FRONT_END_SOURCES CONFIGURE_DEPENDS
  ${QUELLVAR_ROOT}/src/cli/*.cpp ${QUELLVAR_ROOT}/src/app/*.cpp)
add_library(quellvar_front_ends_for_windows OBJECT ${QUELLVAR_FRONT_END_SOURCES})
target_compile_options(quellvar_front_ends_for_windows PRIVATE -fsyntax-only)
target_include_directories(quellvar_front_ends_for_windows PRIVATE
  ${QUELLVAR_CORE} ${QUELLVAR_GENERATED} ${QUELLVAR_ROOT}/src/app ${QUELLVAR_ROOT}/src/cli)
target_include_directories(quellvar_front_ends_for_windows SYSTEM PRIVATE
  ${QUELLVAR_SHIM} ${QUELLVAR_QT} ${QUELLVAR_QT}/QtCore ${QUELLVAR_QT}/QtGui ${QUELLVAR_QT}/QtQml
  ${QUELLVAR_QT}/QtQuick ${QUELLVAR_QT}/QtQuickControls2 ${QUELLVAR_QT}/QtDBus)
target_compile_definitions(quellvar_front_ends_for_windows PRIVATE I18N_PHONENUMBERS_NO_THREAD_SAFETY)
