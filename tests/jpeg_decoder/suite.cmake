# The baseline JPEG decoder. libjpeg-turbo's turbojpeg API, when present,
# gives the conformance test libjpeg's own component planes.
tavrik_test(jpeg_decoder
  SOURCES jpeg_decoder/jpeg_builder.cpp jpeg_decoder/decode_helpers.cpp
          jpeg_decoder/result_codes_test.cpp jpeg_decoder/pixels_test.cpp
          jpeg_decoder/kernels_test.cpp jpeg_decoder/memory_test.cpp
          jpeg_decoder/conformance_test.cpp
  MODULES ${image_modules})
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(TAVRIK_TURBOJPEG QUIET IMPORTED_TARGET libturbojpeg)
endif()
if(TARGET PkgConfig::TAVRIK_TURBOJPEG)
  target_link_libraries(test_jpeg_decoder PRIVATE PkgConfig::TAVRIK_TURBOJPEG)
  target_compile_definitions(test_jpeg_decoder PRIVATE TAVRIK_HAVE_TURBOJPEG=1)
endif()
