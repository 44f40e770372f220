# PNG decoding from memory, every colour type and depth: the loader's reading
# against libpng with the same RGBA result, and the kit's rows against libpng
# and libspng when the system has it (Debian: libspng-dev). libpng is driven
# through the image tests' libpng oracle.
find_package(PNG REQUIRED)
set(libpng_oracle ${PROJECT_SOURCE_DIR}/tests/image/libpng_oracle.cpp)
set_source_files_properties(${libpng_oracle} PROPERTIES COMPILE_DEFINITIONS TAVRIK_HAVE_LIBPNG=1)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SPNG QUIET IMPORTED_TARGET spng)
endif()
if(SPNG_FOUND)
  tavrik_bench(png_decode SOURCES png_decode.cpp ${libpng_oracle} MODULES ${bench_image_modules}
               LIBS PNG::PNG PkgConfig::SPNG)
  target_compile_definitions(bench_png_decode PRIVATE TAVRIK_BENCH_SPNG=1)
else()
  tavrik_bench(png_decode SOURCES png_decode.cpp ${libpng_oracle} MODULES ${bench_image_modules} LIBS PNG::PNG)
endif()
