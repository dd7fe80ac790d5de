# Helpers shared by the folder CMakeLists files.

# kestrova_library(<target> DIRS <dir>... [DEPS <lib>...])
# One static library from every .cpp file in the given folders (relative to the
# calling folder). A folder with no sources yet gives an interface library, so
# that dependants can already name it.
function(kestrova_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# kestrova_gtest(<target> [LIBS <lib>...] [LABELS <label>...] [TIMEOUT <s>]
#                [POSIX_ONLY <file> <reason>...] [POSIX_SUPPORT <file>...])
# One GoogleTest executable from every *_test.cpp in the calling folder (and
# its support/ folder), plus those of windows/ in a Windows build. Each test
# case becomes a CTest test with a time limit, so a hung peer or a deadlock
# fails the run instead of stalling it. POSIX_ONLY names pairs of a file of
# the folder and the reason it cannot run on Windows: a Windows build leaves
# the file out and has a test in its place that reports the reason as skipped.
# POSIX_SUPPORT names helper files (of support/) that only those files use.
function(kestrova_gtest target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS;POSIX_ONLY;POSIX_SUPPORT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(WIN32)
    file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
    list(APPEND sources ${windows_sources})
    foreach(file IN LISTS ARG_POSIX_SUPPORT)
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
    while(ARG_POSIX_ONLY)
      list(POP_FRONT ARG_POSIX_ONLY file reason)
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      string(REGEX REPLACE "[/.]" "_" name "${target}.${file}")
      add_test(NAME ${name}.skipped_on_windows COMMAND ${CMAKE_COMMAND} -E echo "not run on Windows: ${reason}")
      set_tests_properties(${name}.skipped_on_windows PROPERTIES SKIP_REGULAR_EXPRESSION "not run on Windows"
                                                                 LABELS "${ARG_LABELS}")
    endwhile()
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} kestrova_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(WIN32)
    # The tests' own peers use the system's sockets library directly.
    target_link_libraries(${target} PRIVATE ws2_32)
  endif()
  target_compile_definitions(${target} PRIVATE KESTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KESTROVA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A Windows build lists its tests when the tests run (under wine), not
  # when it builds.
  if(CMAKE_CROSSCOMPILING)
    set(discovery PRE_TEST)
  else()
    set(discovery POST_BUILD)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${discovery}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# kestrova_windows_resources(<target> DESCRIPTION <text>)
# In a Windows build, gives the program the Kestrova icon (drawn from
# packaging/kestrova.svg at the sizes Explorer picks from), the manifest
# (Windows 10 and later, common controls 6, no elevation) and a version sheet
# (company, product, version, description) as its file properties show.
function(kestrova_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(icon ${PROJECT_BINARY_DIR}/windows/kestrova.ico)
  if(NOT TARGET kestrova_windows_icon)
    set(svg ${PROJECT_SOURCE_DIR}/packaging/kestrova.svg)
    set(pngs)
    foreach(size 16 24 32 48 64 256)
      set(png ${PROJECT_BINARY_DIR}/windows/kestrova-${size}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND rsvg-convert -w ${size} -h ${size} -o ${png} ${svg}
        DEPENDS ${svg} VERBATIM)
      list(APPEND pngs ${png})
    endforeach()
    add_custom_command(OUTPUT ${icon} COMMAND convert ${pngs} ${icon} DEPENDS ${pngs} VERBATIM)
    add_custom_target(kestrova_windows_icon DEPENDS ${icon})
  endif()
  set(KESTROVA_RC_NAME ${target})
  set(KESTROVA_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(KESTROVA_RC_ICON ${icon})
  set(KESTROVA_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/kestrova.manifest)
  set(rc ${PROJECT_BINARY_DIR}/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kestrova.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon};${KESTROVA_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} kestrova_windows_icon)
endfunction()
