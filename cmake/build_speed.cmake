# What keeps the build short on a two-core machine. Each is an ordinary CMake setting,
# so a -D on the command line overrides it, and the build is the same without any.
#
# - ccache, when installed, runs every compile: a rebuild after a small change, a
#   second build tree of the same flags and a later clone of the project on this
#   machine reuse the objects.
# - lld, when installed, links: the tests are many programs over the same libraries,
#   and lld links each in a fraction of the default linker's time.
# - Unity builds (AMBREL_UNITY_BUILD): each library of src/ compiles its sources in
#   batches, so the Qt headers are parsed once a batch instead of once a file.
# - A sanitizer build optimises at -O1 with line tables only, which keeps its
#   reports (stacks with file and line) and halves its compile time.
# The tests share one precompiled header (tests/CMakeLists.txt).

find_program(AMBREL_CCACHE ccache)
if(AMBREL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  # ccache takes a compile that uses a precompiled header only with this sloppiness;
  # paths under the source folder are hashed relative to it, so other clones hit too;
  # the depend mode reads the compiler's own dependency list instead of running the
  # preprocessor a second time on every miss.
  set(_ambrel_launcher env
      CCACHE_SLOPPINESS=pch_defines,time_macros
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_DEPEND=1
      ${AMBREL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ambrel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ambrel_launcher})
endif()

option(AMBREL_LLD "Link with lld when it is installed" ON)
if(AMBREL_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld AMBREL_HAVE_LLD)
  if(AMBREL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

option(AMBREL_UNITY_BUILD "Compile each library's sources in batches (src/CMakeLists.txt)" ON)

if(AMBREL_SANITIZE)
  # After the build type's flags, so these win.
  add_compile_options(-O1 -g1)
endif()
