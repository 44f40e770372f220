# The JPEG encoder: its own behaviour, pinned output, its agreement with
# libjpeg-turbo, and the generated Huffman code tables against their
# generator.
add_executable(jpeg_huff_codes_gen ${PROJECT_SOURCE_DIR}/tools/jpeg_huff_codes_gen.cpp)
target_include_directories(jpeg_huff_codes_gen PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
tavrik_apply_flags(jpeg_huff_codes_gen)

tavrik_test(jpeg_encoder
  SOURCES jpeg_encoder/encode_test.cpp jpeg_encoder/golden_test.cpp
          jpeg_encoder/fidelity_test.cpp jpeg_encoder/huff_codes_test.cpp
  MODULES tavrik_jpeg_encoder)
target_compile_definitions(test_jpeg_encoder PRIVATE
  JPEG_HUFF_CODES_GEN="$<TARGET_FILE:jpeg_huff_codes_gen>")
add_dependencies(test_jpeg_encoder jpeg_huff_codes_gen)

# Saving records as JPEG files, and the alpha flattening before it.
tavrik_test(image_save_jpeg
  SOURCES jpeg_encoder/image_save_jpeg_test.cpp
  MODULES ${image_modules})
