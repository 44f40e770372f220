# DEFLATE alone on the bitmaps the tool writes: the writer's zlib path, its
# libdeflate path and libdeflate at every level (built with libdeflate only).
if(TAVRIK_PNG_LIBDEFLATE)
  tavrik_bench(png_deflate SOURCES png_deflate.cpp MODULES ${bench_image_modules})
endif()
