tavrik_fuzz_target(jpgdec
  SOURCES jpgdec.cpp
  MODULES tavrik_jpeg_decoder tavrik_platform)
