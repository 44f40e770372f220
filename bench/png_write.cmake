find_package(PNG REQUIRED)
tavrik_bench(png_write SOURCES png_write.cpp MODULES ${bench_image_modules} LIBS PNG::PNG)
