# MD5 digests, directory listings and the POSIX directory search beneath them.
set(util_tests util/md5_test.cpp)
if(NOT WIN32)
  # Trees with symbolic links and dot-named hidden files: the POSIX backend.
  list(APPEND util_tests util/find_test.cpp util/dir_list_test.cpp)
endif()
tavrik_test(util SOURCES ${util_tests} MODULES ${core_modules})
# OpenSSL's MD5 is the reference for the random-buffer comparison.
find_package(OpenSSL QUIET COMPONENTS Crypto)
if(OpenSSL_FOUND)
  target_link_libraries(test_util PRIVATE OpenSSL::Crypto)
  target_compile_definitions(test_util PRIVATE TAVRIK_HAVE_OPENSSL=1)
endif()

# The tree walks over a scripted directory seam: Windows attributes (hidden
# directories without a leading dot, junctions), directories that refuse to be
# entered, a walk that cannot get back, a find order that is not sorted, and
# the directory limit without creating thousands of directories.
tavrik_test(util_dir_walk
  SOURCES util/dir_walk_test.cpp
          ${PROJECT_SOURCE_DIR}/util/dir_list.cpp ${PROJECT_SOURCE_DIR}/util/alloc.cpp)
