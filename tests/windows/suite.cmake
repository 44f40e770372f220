# Behaviour that only the Windows build has: start-up wildcard expansion, the
# executable's folder, hidden attributes, _access, resources.
if(NOT WIN32)
  return()
endif()
add_executable(app_dir_probe windows/app_dir_probe.cpp
  $<TARGET_OBJECTS:tavrik_platform> $<TARGET_OBJECTS:tavrik_util>)
target_include_directories(app_dir_probe PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
target_link_libraries(app_dir_probe PRIVATE ZLIB::ZLIB)
tavrik_test(windows
  SOURCES windows/windows_test.cpp
  MODULES ${core_modules})
target_link_libraries(test_windows PRIVATE version)
target_compile_definitions(test_windows PRIVATE
  TAVRIK_APP_DIR_PROBE="$<TARGET_FILE:app_dir_probe>")
add_dependencies(test_windows tavrik_tool app_dir_probe)

# The Windows tool against the Linux tool on every icon, on wine's own
# shell32.dll and user32.dll where installed, and on an animated cursor and a
# 16-bit library the script makes (a host script).
if(TAVRIK_HOST_TOOL)
  set(wine_libraries)
  foreach(lib shell32.dll user32.dll)
    set(lib /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/${lib})
    if(EXISTS ${lib})
      list(APPEND wine_libraries ${lib})
    endif()
  endforeach()
  add_test(NAME windows_matches_linux
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/compare_outputs.sh ${TAVRIK_HOST_TOOL}
            $<TARGET_FILE:tavrik_tool> ${PROJECT_SOURCE_DIR}/examples ${TAVRIK_CORPUS_DIR}/ico
            ${wine_libraries})
endif()
