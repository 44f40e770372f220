tavrik_fuzz_target(image_decode
  SOURCES image_decode.cpp
  MODULES ${fuzz_image_modules})
