tavrik_test(writers
  SOURCES writers/gif_palette_test.cpp writers/gif_write_test.cpp writers/gif_oracle_test.cpp
          writers/tga_wav_test.cpp writers/gif_reader.cpp
  MODULES tavrik_platform tavrik_util tavrik_writers)

# Every writer of the library (the file helpers, image_save, GIF, TGA, WAV)
# against a full device, a closed pipe and a file that may not grow.
tavrik_test(write_failures
  SOURCES writers/write_failure_test.cpp
  MODULES ${image_modules} tavrik_writers)
