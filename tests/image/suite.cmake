# The image loader, the PNG kit's reader, bitmap decoding and memory
# encoding, resampling. libpng serves as an independent reader and writer of
# PNG files; Pillow as a reader and as a peer resampler.
tavrik_test(image
  SOURCES image/png_read_test.cpp image/image_load_test.cpp image/bmp_read_test.cpp
          image/image_encode_test.cpp image/image_resize_test.cpp
          image/image_test_support.cpp image/libpng_oracle.cpp
  MODULES ${image_modules})
find_package(PNG)
if(PNG_FOUND)
  target_link_libraries(test_image PRIVATE PNG::PNG)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/libpng_oracle.cpp PROPERTIES
    COMPILE_DEFINITIONS TAVRIK_HAVE_LIBPNG=1)
endif()
