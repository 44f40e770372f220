tavrik_test(writers
  SOURCES writers/gif_palette_test.cpp writers/gif_write_test.cpp writers/gif_oracle_test.cpp
          writers/tga_wav_test.cpp writers/gif_reader.cpp
  MODULES tavrik_platform tavrik_util tavrik_writers)
