# GIF writing, ours against Pillow and ImageMagick on the same frames:
# run bench/gif_write.py with the built bench_gif_write (see its header).
tavrik_bench(gif_write SOURCES gif_write.cpp MODULES tavrik_platform tavrik_util tavrik_writers)
