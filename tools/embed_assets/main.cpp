// orv_embed_assets <dist-dir> <out.cpp>: compiles the built web UI into a C++ asset table.

#include <cstdio>

#include "embed_assets.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orv_embed_assets <dist-dir> <out.cpp>\n");
    return 2;
  }
  auto r = orv::embed::embed_dist(argv[1], argv[2]);
  if (!r) {
    std::fprintf(stderr, "orv_embed_assets: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}
