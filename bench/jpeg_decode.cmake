# Baseline JPEG decoding against libjpeg-turbo's turbojpeg API.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
tavrik_bench(jpeg_decode SOURCES jpeg_decode.cpp MODULES tavrik_jpeg_decoder tavrik_platform
  LIBS PkgConfig::TURBOJPEG)
