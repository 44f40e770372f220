tavrik_test(app
  SOURCES app/icon_file_test.cpp app/icon_bitmap_test.cpp app/options_test.cpp app/tool_test.cpp
          app/container_tool_test.cpp icon/container_builder.cpp
          app/save_queue_test.cpp app/cli_test.cpp
          app/icon_builder.cpp
  MODULES ${image_modules} tavrik_icon tavrik_app)
add_dependencies(test_app tavrik_tool)

# The decoded bitmaps against the system's own icon drawing (Windows only).
if(WIN32)
  tavrik_test(app_system_draw
    SOURCES app/system_draw_test.cpp app/icon_builder.cpp
    MODULES ${image_modules} tavrik_icon tavrik_icon_write tavrik_app)
  target_link_libraries(test_app_system_draw PRIVATE gdi32 user32)
endif()

# Icon making through the built tool: round trips, sizes, hotspots, refusals.
tavrik_test(app_create
  SOURCES app/create_test.cpp
  MODULES ${image_modules})
add_dependencies(test_app_create tavrik_tool)

# Claims of icon, PNG, BMP, JPEG and GIF data against the bytes really there,
# through the allocation probe.
tavrik_test(claims
  SOURCES app/claims_test.cpp app/icon_builder.cpp jpeg_decoder/jpeg_builder.cpp
  MODULES ${image_modules} tavrik_icon tavrik_app tavrik_writers)

# The tool stopped part way (closed pipe, SIGTERM, SIGKILL) leaves only whole
# PNG files.
tavrik_test(tool_stop
  SOURCES app/tool_stop_test.cpp app/icon_builder.cpp
  MODULES ${image_modules})
add_dependencies(test_tool_stop tavrik_tool)

# Decoded 32-bit entries of real icons against icoutils, and every PNG the
# tool encodes through pngcheck and Pillow (on the build host only).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
add_test(NAME app_icotool_corpus
  COMMAND ${TAVRIK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/icotool_compare.py
          $<TARGET_FILE:tavrik_tool> ${TAVRIK_CORPUS_DIR}/ico)
add_test(NAME app_icotool_examples
  COMMAND ${TAVRIK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/icotool_compare.py
          $<TARGET_FILE:tavrik_tool> ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(app_icotool_corpus app_icotool_examples PROPERTIES SKIP_RETURN_CODE 77)

# The --json document against the listing and the files on disk, for the
# whole corpus.
add_test(NAME app_json_corpus
  COMMAND ${TAVRIK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/json_check.py
          $<TARGET_FILE:tavrik_tool> ${PROJECT_SOURCE_DIR} ${TAVRIK_CORPUS_DIR})
set_tests_properties(app_json_corpus PROPERTIES SKIP_RETURN_CODE 77)

# Icons made by the tool against Pillow, icotool and ImageMagick's identify,
# and its reductions against Pillow's LANCZOS and BOX.
add_test(NAME app_create_oracles
  COMMAND ${TAVRIK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/create_oracles.py
          $<TARGET_FILE:tavrik_tool> ${PROJECT_SOURCE_DIR} ${TAVRIK_CORPUS_DIR})
set_tests_properties(app_create_oracles PROPERTIES SKIP_RETURN_CODE 77)

# Programs, libraries and animated cursors: the tool's listing and files for
# each group against the tool on the group's file as icoutils' wrestool writes
# it (each frame of an animation against the frame alone).
foreach(mode toolchain wine ne ani)
  add_test(NAME app_container_${mode}
    COMMAND ${TAVRIK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/container_compare.py ${mode}
            $<TARGET_FILE:tavrik_tool> ${PROJECT_SOURCE_DIR})
  set_tests_properties(app_container_${mode} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
