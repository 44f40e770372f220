# The JPEG encoder on arbitrary sizes, layouts, qualities and pixels: every
# form must write the same bytes and never read outside the pixels.
tavrik_fuzz_target(jpeg_encode
  SOURCES jpeg_encode.cpp
  MODULES tavrik_jpeg_encoder)
