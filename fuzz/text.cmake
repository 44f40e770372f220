tavrik_fuzz_target(text
  SOURCES text.cpp
  MODULES tavrik_platform tavrik_util tavrik_text)
