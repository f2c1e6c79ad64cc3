# Compiles through ccache when it is installed (scripts/install-deps.sh
# installs it), so that a fresh clone on a machine that built the same
# sources before, CI's case, compiles only what changed. The cache is the
# user's own (~/.cache/ccache). Paths under the clone are hashed relative to
# it and the working folder is left out, so that clones in other folders
# share the cache; the precompiled headers are cached too (the sloppiness
# ccache asks for them, and -fpch-preprocess for GCC).
option(QUELLVAR_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(QUELLVAR_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QUELLVAR_CCACHE ccache)
  if(QUELLVAR_CCACHE)
    get_filename_component(quellvar_cache_base ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
    set(quellvar_launcher env CCACHE_BASEDIR=${quellvar_cache_base} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${QUELLVAR_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${quellvar_launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${quellvar_launcher})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-fpch-preprocess)
    endif()
  endif()
endif()
