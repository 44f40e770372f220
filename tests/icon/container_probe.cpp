// Lists the groups of a program, library or animation and writes each one
// as the .ico / .cur file it describes, for the oracle scripts:
//   container_probe FILE OUTDIR
// prints one line per group: "<icon|cursor|frame> <display name> <language>
// <entries kept> <build result> <index of the group it is the same as>",
// then "damaged <0|1>", and writes OUTDIR/<display name>.<ico|cur> for every
// group that is not empty. A group marked as the same as an earlier one is
// not built again (its count and result are the earlier one's).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavrik/icon/icon_container.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: container_probe FILE OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string file = argv[1];
  std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file.erase(0, slash + 1);

  tavrik::IconContainer c;
  tavrik::icon_container_open(&c, data.data(), data.size());
  static const char* const kinds[] = {"?", "icon", "cursor", "frame"};
  std::vector<std::pair<unsigned, int>> outcome(c.group_count);
  for (std::size_t i = 0; i < c.group_count; ++i) {
    char name[1024];
    if (tavrik::icon_group_display_name(&c, i, file.c_str(), name, sizeof name) < 0) return 3;
    const tavrik::IconGroup& g = c.groups[i];
    if (g.same_as != i) {
      std::printf("%s %s %u %u %d %zu\n", kinds[g.kind], name, static_cast<unsigned>(g.language),
                  outcome[g.same_as].first, outcome[g.same_as].second, g.same_as);
      continue;
    }
    tavrik::IconGroupFile built;
    int result = tavrik::icon_group_build(&c, i, &built);
    outcome[i] = {built.count, result};
    std::printf("%s %s %u %u %d %zu\n", kinds[g.kind], name, static_cast<unsigned>(g.language),
                static_cast<unsigned>(built.count), result, i);
    if (built.count > 0) {
      std::string path = std::string(argv[2]) + "/" + name +
                         (g.kind == tavrik::ICON_GROUP_CURSOR ? ".cur" : ".ico");
      std::ofstream outf(path, std::ios::binary);
      outf.write(reinterpret_cast<const char*>(built.data), static_cast<std::streamsize>(built.size));
      if (!outf) return 4;
    }
    std::free(built.data);
  }
  std::printf("damaged %d\n", c.damaged);
  tavrik::icon_container_close(&c);
  return 0;
}
