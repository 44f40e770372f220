# Baseline JPEG encoding against libjpeg-turbo's turbojpeg API.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::TURBOJPEG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
endif()
tavrik_bench(jpeg_encode SOURCES jpeg_encode.cpp MODULES tavrik_jpeg_encoder
  LIBS PkgConfig::TURBOJPEG)
