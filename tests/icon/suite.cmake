tavrik_test(icon
  SOURCES icon/icon_container_test.cpp icon/container_builder.cpp icon/icon_file_test.cpp
          app/icon_builder.cpp
  MODULES tavrik_icon)

# Icon writing: directories, bitmaps and masks, PNG entries, refusals.
tavrik_test(icon_write
  SOURCES icon/icon_write_test.cpp
  MODULES ${image_modules} tavrik_icon_write)

# Oracle checks on the build host: real PE files from the mingw toolchains and
# wine's own libraries against icoutils' wrestool and python's pefile, NE files
# from the generator in tools/ against wrestool.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
add_executable(icon_container_probe icon/container_probe.cpp $<TARGET_OBJECTS:tavrik_icon>)
target_include_directories(icon_container_probe PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
tavrik_apply_flags(icon_container_probe)
set(icon_oracles ${CMAKE_CURRENT_LIST_DIR}/container_oracles.py)
foreach(mode toolchain wine ne)
  add_test(NAME icon_oracle_${mode}
    COMMAND ${TAVRIK_PYTHON} ${icon_oracles} ${mode} $<TARGET_FILE:icon_container_probe>
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(icon_oracle_${mode} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
