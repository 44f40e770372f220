tavrik_test(util_core
  SOURCES util_core/path_test.cpp util_core/alloc_test.cpp
  MODULES tavrik_platform tavrik_util)
