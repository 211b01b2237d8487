# VornalActiveX.ocx under Wine: registration through regsvr32 and a COM client
# that checks the type library, the entry points and the COM layer.
set(activex_control_dir ${PROJECT_BINARY_DIR}/control)
set_source_files_properties(${activex_control_dir}/VornalActiveX_i.c PROPERTIES LANGUAGE CXX GENERATED TRUE)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/wine/activex_client.rc PROPERTIES
  OBJECT_DEPENDS ${activex_control_dir}/VornalActiveX.tlb)
add_executable(activex_client wine/activex_client.cpp wine/activex_client.rc
  ${activex_control_dir}/VornalActiveX_i.c)
add_dependencies(activex_client VornalActiveX_TLB)
target_include_directories(activex_client PRIVATE ${activex_control_dir})
target_link_libraries(activex_client PRIVATE vornal_framework)
target_link_options(activex_client PRIVATE -municode)

add_test(NAME ${wine_kind}activex_wine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/activex_wine.sh $<TARGET_FILE:VornalActiveX> $<TARGET_FILE:activex_client>)
set_tests_properties(${wine_kind}activex_wine PROPERTIES FIXTURES_REQUIRED ${wine_fixture} ENVIRONMENT "${wine_env}"
                                                         TIMEOUT 300 RESOURCE_LOCK ${wine_lock})

# The control object linked into a program whose allocator fails on request:
# every entry point driven through failing allocations, and persistence fed
# damaged data; in both trees, for the 32-bit and the 64-bit control.
add_executable(activex_faults wine/activex_faults.cpp ${PROJECT_SOURCE_DIR}/control/VornalActiveX.cpp
  wine/activex_client.rc)
target_include_directories(activex_faults PRIVATE ${activex_control_dir})
target_link_libraries(activex_faults PRIVATE vornal_activex_object)
target_link_options(activex_faults PRIVATE -municode)

add_test(NAME ${wine_kind}activex_faults
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/activex_faults.sh $<TARGET_FILE:activex_faults>)
set_tests_properties(${wine_kind}activex_faults PROPERTIES FIXTURES_REQUIRED ${wine_fixture} ENVIRONMENT "${wine_env}"
                                                           TIMEOUT 600 RESOURCE_LOCK ${wine_lock})
