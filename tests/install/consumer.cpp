// A program outside the tree, built against the installed library.
#include <tavrik/tavrik.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  unsigned char px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
  tavrik::ImageData img{tavrik::IMAGE_PNG, 0, 2, 1, px};
  if (tavrik::image_save(&img, argv[1]) != 0) return 1;
  char name[64];
  tavrik::path_file_name(name, "dir\\file.png");
  std::printf("%s\n", name);
  return 0;
}
