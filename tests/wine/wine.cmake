# The Wine tests of a Windows tree. Every Wine test runs in the harness
# (wine_env.sh): this tree's prefix, its own Xvfb display and its Wine server,
# made ready by wine.setup and stopped by wine.teardown. Tests that look at
# windows or the registry take the lock wine_display, one at a time.
#
# The 64-bit tree (control only) tests its control in a 64-bit prefix. Its
# tests run in the 32-bit tree's ctest run, so their names, fixtures and locks
# begin with "win64.", and they get the 32-bit control to register beside it.
set(win64_kind win64.)
if(VORNAL_CONTROL_ONLY)
  set(wine_kind ${win64_kind})
  set(wine_env WINE_PREFIX_KIND=win64 VORNAL_OCX32=${VORNAL_OCX32})
else()
  set(wine_kind "")
  add_executable(wine_probe ${CMAKE_CURRENT_LIST_DIR}/wine_probe.cpp)
  target_link_libraries(wine_probe PRIVATE vornal_platform)

  # A host of the control for the tests of its windows.
  set_source_files_properties(${PROJECT_BINARY_DIR}/control/VornalActiveX_i.c PROPERTIES LANGUAGE CXX GENERATED TRUE)
  add_executable(control_host_client ${CMAKE_CURRENT_LIST_DIR}/control_host_client.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/control_host_client.rc ${PROJECT_BINARY_DIR}/control/VornalActiveX_i.c)
  add_dependencies(control_host_client VornalActiveX_TLB)
  target_include_directories(control_host_client PRIVATE ${PROJECT_BINARY_DIR}/control)
  target_link_libraries(control_host_client PRIVATE vornal_framework)
  target_link_options(control_host_client PRIVATE -municode)

  set(wine_env WINE_PREFIX_KIND=win32 WINE_PROBE=$<TARGET_FILE:wine_probe> QUORVIN_EXE=$<TARGET_FILE:Quorvin>
               CONTROL_HOST_CLIENT=$<TARGET_FILE:control_host_client>)
endif()
list(APPEND wine_env WINE_TEST_ROOT=${CMAKE_BINARY_DIR}/wine WINE_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts
                     VORNAL_OCX=$<TARGET_FILE:VornalActiveX>)
set(wine_fixture ${wine_kind}wine)
set(wine_lock ${wine_kind}wine_display)

set(wine_harness ${CMAKE_CURRENT_LIST_DIR}/wine_env.sh)
add_test(NAME ${wine_kind}wine.setup COMMAND bash -c "source ${wine_harness} && wine_setup")
add_test(NAME ${wine_kind}wine.teardown COMMAND bash -c "source ${wine_harness} && wine_teardown")
set_tests_properties(${wine_kind}wine.setup PROPERTIES FIXTURES_SETUP ${wine_fixture} ENVIRONMENT "${wine_env}"
                                                       TIMEOUT 180 RESOURCE_LOCK ${wine_lock})
set_tests_properties(${wine_kind}wine.teardown PROPERTIES FIXTURES_CLEANUP ${wine_fixture} ENVIRONMENT "${wine_env}"
                                                          TIMEOUT 60 RESOURCE_LOCK ${wine_lock})

include(${CMAKE_CURRENT_LIST_DIR}/activex.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/com.cmake)
if(VORNAL_CONTROL_ONLY)
  return()
endif()

file(GLOB wine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.sh)
foreach(script ${wine_tests})
  get_filename_component(name ${script} NAME_WE)
  string(REGEX REPLACE "^test_" "wine." name ${name})
  add_test(NAME ${name} COMMAND bash ${script})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_env}" TIMEOUT 120
                                          RESOURCE_LOCK wine_display)
endforeach()

# Quorvin.exe with its log on a file system that fills up (root, else skipped).
add_test(NAME wine.small_disk COMMAND ${CMAKE_CURRENT_LIST_DIR}/../small_disk.sh bash
                                      ${CMAKE_CURRENT_LIST_DIR}/small_disk_quorvin.sh)
set_tests_properties(wine.small_disk PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_env}" TIMEOUT 120
                                                RESOURCE_LOCK wine_display SKIP_RETURN_CODE 77)

include(${CMAKE_CURRENT_LIST_DIR}/installer.cmake)

# The 64-bit control's tests (control/CMakeLists.txt builds its tree) run in
# this tree's ctest run too.
if(VORNAL_TESTS)
  set(win64_tests ${CMAKE_CURRENT_BINARY_DIR}/win64_tests.cmake)
  file(WRITE ${win64_tests} "subdirs(\"${VORNAL_WIN64_DIR}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${win64_tests})
endif()
