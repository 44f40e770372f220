# Peer: glibc iconv(3), part of the C library (no extra link library).
tavrik_bench(text_convert SOURCES text_convert.cpp MODULES tavrik_platform tavrik_util tavrik_text)
