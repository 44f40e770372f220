tavrik_fuzz_target(icon
  SOURCES icon.cpp
  MODULES ${fuzz_image_modules} tavrik_icon tavrik_app)
