# GoogleTest from the Debian source tree, built with our compiler, so the same tests run
# natively and (cross-compiled) as .exe files under Wine.
set(KESTOV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${KESTOV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(WIN32)
  # Every Wine run uses one prefix inside the build folder. Wine must not try to download its
  # .NET and browser engines (there is no network), so both are disabled before the first boot.
  # The browser object is disabled as well: without its page engine it would be made but never
  # get a document, and every text view would wait for one (the license tests cover that case).
  set(KESTOV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KESTOV_WINE_DLL_OVERRIDES mscoree,mshtml,ieframe,shdocvw=)
  set(KESTOV_WINE_ENV
      WINEPREFIX=${KESTOV_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=${KESTOV_WINE_DLL_OVERRIDES})
  # scripts/wine-prefix.sh boots the prefix with Wine's menu builder off and makes its user
  # folders real folders, so that the tests write nothing outside the build.
  add_test(NAME wine_prefix
           COMMAND ${CMAKE_COMMAND} -E env ${KESTOV_WINE_ENV}
                   sh ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
endif()

# kestov_add_test(NAME n SOURCES a.cpp ... LIBS lib ... [RESOURCES]) builds one GoogleTest
# executable and registers it with ctest (under Wine in the cross build). RESOURCES links the
# module's string table into a Windows test, so LoadStringW finds the texts.
function(kestov_add_test)
  cmake_parse_arguments(T "RESOURCES" "NAME" "SOURCES;LIBS" ${ARGN})
  set(sources ${T_SOURCES})
  if(WIN32 AND T_RESOURCES)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/res/strings-only.rc)
    kestov_rc_depends(${CMAKE_SOURCE_DIR}/res/strings-only.rc)
  endif()
  add_executable(${T_NAME} ${sources})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kestov_warnings GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(WIN32)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${KESTOV_WINE_ENV}")
  elseif(KESTOV_SANITIZE)
    # The memory-exhaustion tests ask for more than the sanitizer's allocator gives: it must
    # fail like malloc instead of ending the program.
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
  endif()
endfunction()
