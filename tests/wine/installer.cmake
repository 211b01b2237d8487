# The Windows Installer packages under Wine, each installed for one user
# (installer_wine.sh) and for the machine (installer_machine_wine.sh), each
# test in a fresh prefix of its own. The package for 64-bit Windows goes into
# a 64-bit prefix and uses the 64-bit control's harness (its display, fixture
# and lock), so that it runs beside the 32-bit tree's tests.
#
# command_recorder stands in for netsh.exe in the prefix: Wine has no firewall,
# so the tests read what the package's actions ask of it.
add_executable(command_recorder ${CMAKE_CURRENT_LIST_DIR}/command_recorder.cpp)
target_link_libraries(command_recorder PRIVATE vornal_platform)
target_link_options(command_recorder PRIVATE -municode)
foreach(arch x86 x64)
  set(name wine.installer)
  set(env ${wine_env})
  set(fixture ${wine_fixture})
  set(lock ${wine_lock})
  if(arch STREQUAL x64)
    set(name ${win64_kind}installer)
    list(TRANSFORM env REPLACE "^WINE_PREFIX_KIND=.*" "WINE_PREFIX_KIND=win64")
    list(TRANSFORM env REPLACE "^WINE_TEST_ROOT=.*" "WINE_TEST_ROOT=${VORNAL_WIN64_DIR}/wine")
    list(TRANSFORM env REPLACE "^WINE_ARTIFACTS=.*" "WINE_ARTIFACTS=${VORNAL_WIN64_DIR}/artifacts")
    set(fixture ${win64_kind}wine)
    set(lock ${win64_kind}wine_display)
  endif()
  foreach(context "" _machine)
    add_test(NAME ${name}${context} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/installer${context}_wine.sh)
    set_tests_properties(${name}${context} PROPERTIES
      FIXTURES_REQUIRED ${fixture} TIMEOUT 300 RESOURCE_LOCK ${lock}
      ENVIRONMENT "${env};INSTALLER_MSI=${VORNAL_MSI_${arch}};INSTALLER_CONFIG=${VORNAL_MSI_CONFIG_${arch}};INSTALLER_BUILD=${PROJECT_SOURCE_DIR}/installer/build-msi.sh;PRODUCT_VERSION=${PROJECT_VERSION};COMMAND_RECORDER=$<TARGET_FILE:command_recorder>")
  endforeach()
endforeach()
