# Resampling one 1024 x 1024 RGBA picture to the seven icon sizes, ours
# against Pillow's resize timed inside python in the same run.
tavrik_bench(image_resize SOURCES image_resize.cpp MODULES ${bench_image_modules})
