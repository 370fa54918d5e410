// Writes the fixture game copy into a folder, for scripts that drive the test launcher by hand
// (scripts/screenshots). Usage: write-game-fixture <folder>
#include "fixture/game_fixture.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write-game-fixture <folder>\n");
    return 2;
  }
  return qor::test::write_game_copy(argv[1]) ? 0 : 1;
}
