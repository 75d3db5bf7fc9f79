# Build helpers shared by every folder.
#
# bidi_library(<folder> [deps...]) makes the static library bidi_<folder> from the
# folder's *.cc files. Every folder includes headers as "<folder>/<file>.h" from the
# source root, so the root is the one include directory.
function(bidi_library folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cc)
  set(deps ${ARGN})
  list(TRANSFORM deps PREPEND bidi_)
  if(sources)
    add_library(bidi_${folder} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # A folder with headers only so far.
    add_library(bidi_${folder} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(bidi_${folder} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(bidi_${folder} ${scope} ${deps} Threads::Threads)
endfunction()

# bidi_tests(<area> [libs...]) makes one test program per tests/<area>/*_test.cc,
# labelled <area> in CTest. Tests find their fixtures through BIDI_TEST_DATA.
function(bidi_tests area)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*_test.cc)
  set(libs ${ARGN})
  list(TRANSFORM libs PREPEND bidi_)
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    set(target ${area}_${name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${libs} bidi_test_support GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${area}
                 ENVIRONMENT "BIDI_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# bidi_install_client_program(<target> <destination>) installs an executable that loads the
# client library. In the build tree it finds the library through a run path naming the
# build's client folder, set here instead of by CMake: the one CMake sets for a program it
# installs ends in an empty entry (room for rewriting it at install), which the dynamic
# loader reads as the current folder, so a build-tree program started in a folder holding
# a library of a needed name would load that. Installed, the run path is removed: the
# library is on the loader's default path.
function(bidi_install_client_program target destination)
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${target} PRIVATE "LINKER:-rpath,${PROJECT_BINARY_DIR}/client")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination})
  install(CODE "file(RPATH_REMOVE FILE
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")")
endfunction()
