# MD5 of 256 MiB in memory: ours against OpenSSL's EVP_md5.
find_package(OpenSSL QUIET COMPONENTS Crypto)
if(OpenSSL_FOUND)
  tavrik_bench(md5 SOURCES md5.cpp MODULES tavrik_util tavrik_platform
               LIBS OpenSSL::Crypto)
else()
  message(STATUS "bench_md5 not built: OpenSSL's libcrypto not found (libssl-dev)")
endif()
