tavrik_fuzz_target(icon_container
  SOURCES icon_container.cpp
  MODULES tavrik_icon)
