# The speech library, built from its pinned source as shared libraries and shipped
# beside Ambrel, which loads them at run time (it never links them).
#
# The build runs once per machine, source and options: it lands in a cache folder
# keyed by both, so every build tree of a checkout (tests, sanitizers, package) and
# later checkouts reuse it. Each tree then copies the libraries into
# lib/ambrel/<platform tag>/, where the run-time search finds them, and installs
# them there too.
#
#   AMBREL_WHISPER_SOURCE    a whisper.cpp source folder or .tar.gz of it (also read
#                            from the environment); empty: fetched at the pinned commit
#   AMBREL_WHISPER_CPU       portable: every CPU family's kernels, the best chosen at
#                            run time; native: tuned for this machine only
#   AMBREL_WHISPER_GPU       empty, or vulkan
#   AMBREL_WHISPER_CACHE_DIR where the built libraries are kept

set(AMBREL_WHISPER_VERSION "1.9.3")
set(AMBREL_WHISPER_COMMIT "371b5a7561823ab2bb32142d2751e35e7534727b")
set(AMBREL_WHISPER_REPOSITORY "https://github.com/ggml-org/whisper.cpp.git")

set(AMBREL_WHISPER_SOURCE "$ENV{AMBREL_WHISPER_SOURCE}" CACHE STRING
    "whisper.cpp ${AMBREL_WHISPER_VERSION} source: a folder or a .tar.gz of it; empty fetches the pinned commit")
if(NOT AMBREL_WHISPER_SOURCE AND NOT "$ENV{AMBREL_WHISPER_SOURCE}" STREQUAL "")
  set(AMBREL_WHISPER_SOURCE "$ENV{AMBREL_WHISPER_SOURCE}" CACHE STRING "" FORCE)
endif()
set(AMBREL_WHISPER_CPU "portable" CACHE STRING "CPU kernels of the speech library: portable or native")
set_property(CACHE AMBREL_WHISPER_CPU PROPERTY STRINGS portable native)
set(AMBREL_WHISPER_GPU "$ENV{AMBREL_WHISPER_GPU}" CACHE STRING "GPU backend of the speech library: empty or vulkan")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_ambrel_cache_root "$ENV{XDG_CACHE_HOME}")
else()
  set(_ambrel_cache_root "$ENV{HOME}/.cache")
endif()
set(AMBREL_WHISPER_CACHE_DIR "${_ambrel_cache_root}/ambrel-build" CACHE PATH
    "Where the built speech libraries are kept, one folder per source and options")

if(NOT AMBREL_WHISPER_CPU MATCHES "^(portable|native)$")
  message(FATAL_ERROR "AMBREL_WHISPER_CPU is \"${AMBREL_WHISPER_CPU}\"; use portable or native")
endif()
if(NOT AMBREL_WHISPER_GPU MATCHES "^(|vulkan)$")
  message(FATAL_ERROR "AMBREL_WHISPER_GPU is \"${AMBREL_WHISPER_GPU}\"; use vulkan, or leave it empty")
endif()

# The source's identity: the archive's SHA-256, or for a folder a digest of its
# files' names, sizes and times (a changed file makes a new build).
function(_ambrel_whisper_source_key source out_key)
  if(IS_DIRECTORY "${source}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*")
    list(FILTER files EXCLUDE REGEX "^(\\.git|build)/")
    list(SORT files)
    set(manifest "")
    foreach(f IN LISTS files)
      file(SIZE "${source}/${f}" size)
      file(TIMESTAMP "${source}/${f}" stamp "%s" UTC)
      string(APPEND manifest "${f} ${size} ${stamp}\n")
    endforeach()
    string(SHA256 key "${manifest}")
  else()
    file(SHA256 "${source}" key)
  endif()
  set(${out_key} "${key}" PARENT_SCOPE)
endfunction()

# Fetches the pinned commit into DIR; git checks that the content is that commit.
function(_ambrel_whisper_fetch dir)
  find_package(Git QUIET)
  set(how "set AMBREL_WHISPER_SOURCE to a whisper.cpp ${AMBREL_WHISPER_VERSION} source folder or .tar.gz (environment or -D)")
  if(NOT GIT_FOUND)
    message(FATAL_ERROR "whisper.cpp's source cannot be fetched without git: ${how}")
  endif()
  file(REMOVE_RECURSE "${dir}.partial")
  file(MAKE_DIRECTORY "${dir}.partial")
  foreach(step "init -q" "fetch -q --depth 1 ${AMBREL_WHISPER_REPOSITORY} ${AMBREL_WHISPER_COMMIT}"
               "checkout -q FETCH_HEAD")
    separate_arguments(args UNIX_COMMAND "${step}")
    execute_process(COMMAND ${GIT_EXECUTABLE} ${args} WORKING_DIRECTORY "${dir}.partial"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 600)
    if(NOT status EQUAL 0)
      file(REMOVE_RECURSE "${dir}.partial")
      message(FATAL_ERROR "whisper.cpp's source could not be fetched (no network?): ${how}")
    endif()
  endforeach()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY "${dir}.partial"
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT head STREQUAL AMBREL_WHISPER_COMMIT)
    file(REMOVE_RECURSE "${dir}.partial")
    message(FATAL_ERROR "whisper.cpp's fetched source is ${head}, not ${AMBREL_WHISPER_COMMIT}")
  endif()
  file(RENAME "${dir}.partial" "${dir}")
endfunction()

# An unpacked, writable copy of the source in DIR (its configure step writes into it).
function(_ambrel_whisper_unpack source dir)
  file(REMOVE_RECURSE "${dir}.partial")
  file(MAKE_DIRECTORY "${dir}.partial")
  if(IS_DIRECTORY "${source}")
    file(COPY "${source}/" DESTINATION "${dir}.partial" NO_SOURCE_PERMISSIONS
         PATTERN ".git" EXCLUDE PATTERN "build" EXCLUDE)
  else()
    file(ARCHIVE_EXTRACT INPUT "${source}" DESTINATION "${dir}.partial")
    # An archive holds one top folder (whisper.cpp-1.9.3/); use what is inside it.
    file(GLOB top LIST_DIRECTORIES true "${dir}.partial/*")
    list(LENGTH top count)
    if(count EQUAL 1 AND IS_DIRECTORY "${top}")
      file(RENAME "${top}" "${dir}.inner")
      file(REMOVE_RECURSE "${dir}.partial")
      file(RENAME "${dir}.inner" "${dir}.partial")
    endif()
  endif()
  if(NOT EXISTS "${dir}.partial/include/whisper.h")
    file(REMOVE_RECURSE "${dir}.partial")
    message(FATAL_ERROR "AMBREL_WHISPER_SOURCE (${source}) holds no whisper.cpp source (no include/whisper.h)")
  endif()
  file(RENAME "${dir}.partial" "${dir}")
endfunction()

function(ambrel_build_whisper_library out_lib_dir out_source_dir)
  # Portable: every backend is a module, and ggml loads the CPU variant that fits at
  # run time. Native: one CPU library linked into libggml (ggml refuses native
  # kernels as a module).
  if(AMBREL_WHISPER_CPU STREQUAL "native")
    set(backend_modules OFF)
  else()
    set(backend_modules ON)
  endif()
  set(options
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF
    -DWHISPER_CURL=OFF -DWHISPER_SDL2=OFF
    -DGGML_CCACHE=OFF -DGGML_OPENMP=OFF -DGGML_BLAS=OFF
    -DGGML_BACKEND_DL=${backend_modules}
    # The libraries find each other in their own folder, wherever it is installed.
    "-DCMAKE_INSTALL_RPATH=\$ORIGIN" -DCMAKE_INSTALL_LIBDIR=lib)
  if(AMBREL_WHISPER_CPU STREQUAL "native")
    list(APPEND options -DGGML_NATIVE=ON -DGGML_CPU_ALL_VARIANTS=OFF)
  else()
    list(APPEND options -DGGML_NATIVE=OFF -DGGML_CPU_ALL_VARIANTS=ON)
  endif()
  if(AMBREL_WHISPER_GPU STREQUAL "vulkan")
    # ggml's Vulkan backend uses VK_EXT_layer_settings; older headers (Debian
    # bookworm's 1.3.239) fail deep inside its build, so say so before it starts.
    find_path(vulkan_include vulkan/vulkan_core.h)
    if(NOT vulkan_include)
      message(FATAL_ERROR "AMBREL_WHISPER_GPU=vulkan needs the Vulkan headers (libvulkan-dev), glslc and spirv-headers")
    endif()
    file(STRINGS "${vulkan_include}/vulkan/vulkan_core.h" layer_settings REGEX "VkLayerSettingEXT" LIMIT_COUNT 1)
    file(STRINGS "${vulkan_include}/vulkan/vulkan_core.h" header_version REGEX "^#define VK_HEADER_VERSION ")
    string(REGEX REPLACE ".*VK_HEADER_VERSION ([0-9]+).*" "\\1" header_version "${header_version}")
    if(NOT layer_settings)
      message(FATAL_ERROR "AMBREL_WHISPER_GPU=vulkan: ggml's Vulkan backend needs newer Vulkan headers than "
                          "${vulkan_include}/vulkan (header version ${header_version}), ones with VK_EXT_layer_settings")
    endif()
    list(APPEND options -DGGML_VULKAN=ON)
  endif()

  file(MAKE_DIRECTORY "${AMBREL_WHISPER_CACHE_DIR}")
  # One configure at a time builds a given folder; others wait and then reuse it.
  file(LOCK "${AMBREL_WHISPER_CACHE_DIR}/.lock" GUARD FUNCTION TIMEOUT 7200)

  if(AMBREL_WHISPER_SOURCE)
    get_filename_component(source "${AMBREL_WHISPER_SOURCE}" ABSOLUTE)
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "AMBREL_WHISPER_SOURCE names ${source}, which does not exist")
    endif()
    _ambrel_whisper_source_key("${source}" source_key)
    string(SUBSTRING "${source_key}" 0 16 source_key)
    set(source_dir "${AMBREL_WHISPER_CACHE_DIR}/whisper-src-${source_key}")
    if(NOT EXISTS "${source_dir}/include/whisper.h")
      message(STATUS "whisper.cpp: unpacking ${source}")
      _ambrel_whisper_unpack("${source}" "${source_dir}")
    endif()
  else()
    string(SUBSTRING "${AMBREL_WHISPER_COMMIT}" 0 16 source_key)
    set(source_dir "${AMBREL_WHISPER_CACHE_DIR}/whisper-src-${source_key}")
    if(NOT EXISTS "${source_dir}/include/whisper.h")
      message(STATUS "whisper.cpp: fetching ${AMBREL_WHISPER_VERSION} (${AMBREL_WHISPER_COMMIT})")
      _ambrel_whisper_fetch("${source_dir}")
    endif()
  endif()

  # The compilers belong to the key too: a build with other ones is another build.
  string(SHA256 options_key "${options};${CMAKE_C_COMPILER};${CMAKE_CXX_COMPILER}")
  string(SUBSTRING "${options_key}" 0 12 options_key)
  set(build_root "${AMBREL_WHISPER_CACHE_DIR}/whisper-${source_key}-${AMBREL_WHISPER_CPU}${AMBREL_WHISPER_GPU}-${options_key}")
  if(NOT EXISTS "${build_root}/complete")
    file(REMOVE_RECURSE "${build_root}")
    file(MAKE_DIRECTORY "${build_root}")
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    set(gpu_note "")
    if(AMBREL_WHISPER_GPU)
      set(gpu_note ", ${AMBREL_WHISPER_GPU}")
    endif()
    message(STATUS "whisper.cpp: building ${AMBREL_WHISPER_VERSION} (${AMBREL_WHISPER_CPU} CPU kernels${gpu_note})"
                   " once into ${build_root}; this takes minutes, later builds reuse it")
    set(log "${build_root}/build.log")
    foreach(step configure build install)
      if(step STREQUAL "configure")
        set(command ${CMAKE_COMMAND} -S "${source_dir}" -B "${build_root}/build" -G "${CMAKE_GENERATOR}"
                    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                    "-DCMAKE_INSTALL_PREFIX=${build_root}/install" ${options})
      elseif(step STREQUAL "build")
        set(command ${CMAKE_COMMAND} --build "${build_root}/build" --parallel ${cores})
      else()
        set(command ${CMAKE_COMMAND} --install "${build_root}/build")
      endif()
      # The library's own flags only: not the sanitizer or warning flags of this build.
      execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=LDFLAGS
                              ${command}
                      RESULT_VARIABLE status OUTPUT_FILE "${log}.${step}" ERROR_FILE "${log}.${step}")
      if(NOT status EQUAL 0)
        file(READ "${log}.${step}" text)
        string(LENGTH "${text}" length)
        if(length GREATER 4000)
          math(EXPR from "${length} - 4000")
          string(SUBSTRING "${text}" ${from} -1 text)
        endif()
        message(FATAL_ERROR "whisper.cpp: the ${step} step failed (log: ${log}.${step}):\n${text}")
      endif()
    endforeach()
    file(TOUCH "${build_root}/complete")
  endif()

  # Backend modules go to bin/ of the install, the rest to lib/.
  file(GLOB libs "${build_root}/install/lib/*.so*" "${build_root}/install/bin/*.so*")
  set(${out_lib_dir} "${build_root}/install" PARENT_SCOPE)
  set(${out_source_dir} "${source_dir}" PARENT_SCOPE)
  set(AMBREL_WHISPER_LIBRARIES "${libs}" PARENT_SCOPE)
endfunction()
