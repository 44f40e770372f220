# Compiler settings shared by every target of the project.

if(TAVRIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Fuzz builds instrument all code for coverage; only the fuzz programs link
# libFuzzer's driver.
if(TAVRIK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# File positions and sizes are 64-bit on every platform, 32-bit builds
# included (Windows uses the _fseeki64 family instead).
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# Floating-point results must not depend on the x87 unit: 32-bit x86 builds
# keep every float in SSE registers.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

function(tavrik_apply_flags target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
  if(TAVRIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Code whose output bytes are pinned (the JPEG encoder's float arithmetic):
# no fused multiply-add or other contraction.
function(tavrik_apply_fp_exact target)
  target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()

function(tavrik_apply_link_flags target)
endfunction()
