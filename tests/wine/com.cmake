# Real COM clients of VornalActiveX.ocx under Wine: JScript and VBScript through
# cscript against loopback agents, a C++ client of the events and the accessors,
# and the control in place in Wine's ATL container, in the Wine harness; the
# steps share the registration that com.setup makes.
set(com_control_dir ${PROJECT_BINARY_DIR}/control)
set_source_files_properties(${com_control_dir}/VornalActiveX_i.c PROPERTIES LANGUAGE CXX GENERATED TRUE)
add_executable(com_client wine/com_client.cpp ${com_control_dir}/VornalActiveX_i.c)
add_dependencies(com_client VornalActiveX_TLB)
target_include_directories(com_client PRIVATE ${com_control_dir})
target_link_libraries(com_client PRIVATE vornal_activex)
target_link_options(com_client PRIVATE -municode)

set(com_runner ${CMAKE_CURRENT_SOURCE_DIR}/wine/com_wine.sh)
set(com_env ${wine_env} COM_OCX=$<TARGET_FILE:VornalActiveX> COM_CLIENT=$<TARGET_FILE:com_client>)
add_test(NAME ${wine_kind}com.setup COMMAND bash ${com_runner} setup)
add_test(NAME ${wine_kind}com.teardown COMMAND bash ${com_runner} teardown)
set_tests_properties(${wine_kind}com.setup PROPERTIES FIXTURES_SETUP ${wine_kind}com_wine
                     FIXTURES_REQUIRED ${wine_fixture} ENVIRONMENT "${com_env}" TIMEOUT 120 RESOURCE_LOCK ${wine_lock})
set_tests_properties(${wine_kind}com.teardown PROPERTIES FIXTURES_CLEANUP ${wine_kind}com_wine
                     FIXTURES_REQUIRED ${wine_fixture} ENVIRONMENT "${com_env}" TIMEOUT 60 RESOURCE_LOCK ${wine_lock})
foreach(step jscript vbscript events container)
  add_test(NAME ${wine_kind}com.${step} COMMAND bash ${com_runner} ${step})
  set_tests_properties(${wine_kind}com.${step} PROPERTIES FIXTURES_REQUIRED "${wine_fixture};${wine_kind}com_wine"
                       ENVIRONMENT "${com_env}" TIMEOUT 90 RESOURCE_LOCK ${wine_lock})
endforeach()
