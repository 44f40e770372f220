tavrik_test(util_hooks
  SOURCES util_hooks/file_hooks_test.cpp
  MODULES tavrik_platform tavrik_util)
