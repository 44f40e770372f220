tavrik_test(png_write
  SOURCES png_write/png_write_test.cpp
  MODULES ${image_modules})
