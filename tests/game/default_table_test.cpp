// The known-file table the launcher carries: the 29 files of version 2.22 and their digests.
#include "game/known_files.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qor {
namespace {

// Compares the table from known_game_files() with a second copy written out here, row by row and
// in the same order, so a change to one needs the same change to the other. The test applies only
// to a build that carries the default table and skips itself elsewhere. After the rows it checks
// is_known_name with one name that must be refused and one that is known without having a row.
struct Row {
  std::string name;
  std::vector<std::string> digests;
};

// Both the order of the rows and the order of digests within a row count, because the test
// compares by position. GAME.EXE has to stay first: the check for twelve digests looks at row 0.
const std::vector<Row> VERSION_2_22 = {
    {"GAME.EXE",
     {"128d7363fad37994028b067167fda92a", "3af4c9f52b77eecf92932a40249829b9", "2072fa7895949a533221f27844976f06",
      "312799e6279a2cbc13a9d92c82696477", "95b491e9445e97c93b52babe9016c5e8", "634dd7093c01b01356ecf5fcf84256d7",
      "9ce9ebab2b59a87cff189728811261e0", "b6c70c4097d0133dafc79b69fec40511", "7826cccd7baaef46f8265141f3268427",
      "323d50595e1d69e251232bc04f4e76b0", "9669533f075cd8d6d4f4e76588e1aa32", "f92a325851f7f2e3a51cd968eb91e439"}},
    {"8X8D.DAX", {"10fbdf4a82ae25bb11d5f8872d311f27"}},
    {"BACK.DAX", {"958a43482dce0757bac5da14dc68ddfb"}},
    {"BODY.DAX", {"de20f1d955a2e7bb4f442699825469fe"}},
    {"CBODY.DAX", {"013ca13cb0d4b3f12568ca7cd14b4420"}},
    {"CHEAD.DAX", {"fd7950e59f12c8c8ddc45cd5a6f2bb82"}},
    {"COMSPR.DAX", {"8c24c58075cc7a12511427dd11ce294f"}},
    {"CPIC.DAX", {"de5c8941c250d9f84d52c70dec35928d"}},
    {"DUNGCOM.DAX", {"8c51adcd19f24993adec9a62b6ad39e5"}},
    {"ECL0.DAX", {"4b79284500e71366b749268206845211"}},
    {"ECL1.DAX", {"60fb5edf70603b0dbab27a4ceb4730c6"}},
    {"ECL2.DAX", {"ede741edce4bc1c83556a97284ccca41"}},
    {"ECL3.DAX", {"ded9c14e31735ca72de64cc3ae6a15e3"}},
    {"ECL5.DAX", {"976382844798f7a0ce282b3de8387d63"}},
    {"GEO.DAX", {"d686552e092ec116f1c55854c0f50cf5"}},
    {"HEAD.DAX", {"8aa23b38e761c44001ba02c0c9e54478"}},
    {"ITEM.DAX", {"f6b88d1741f6b11b087457cafcba358e"}},
    {"MONCHA.DAX", {"7451fdf3f03948705f687c1ca0c41976"}},
    {"MONCHR.DAX", {"a95ad4023dbf78989c5b8fcd5dc3c109"}},
    {"MONITM.DAX", {"139113f513809e3ba84eda5813ac5b7f"}},
    {"MONSPC.DAX", {"4b09b69cf358338da2df9018429def19"}},
    {"PIC.DAX", {"3ffc7ca33853d29a05c379de7f372124"}},
    {"RANDCOM.DAX", {"fc5cad7c30e4648e5327afbd26b2bf5d"}},
    {"SKY.DAX", {"432d93879f35754ade8270b6273082c6"}},
    {"SPRIT.DAX", {"57653997320d48f910e90609e041a1d2"}},
    {"SUPPORT.DAX", {"19f6872111ef0b50786ae5aa9516ff88"}},
    {"TITLE.DAX", {"996605f54aa4ee79e9075a549b9b8180"}},
    {"WALLDEF.DAX", {"175340342b1823d97b806366b9721f80"}},
    {"WILDCOM.DAX", {"84aa1daaeccd60790284aaf062e66cfe"}},
};

TEST(DefaultTable, HoldsTheTwentyNineFilesOfVersion222) {
#ifndef QOR_KNOWN_FILES_IS_DEFAULT
  // GTEST_SKIP returns from the test, so the comparison below is still compiled but not run.
  GTEST_SKIP() << "QOR_KNOWN_FILES names another table in this build";
#endif
  const auto table = known_game_files();
  // Fatal on purpose of the loop: it runs to the table's size and indexes VERSION_2_22 with it, so
  // a longer table would read past the end.
  ASSERT_EQ(table.size(), VERSION_2_22.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, VERSION_2_22[i].name) << "row " << i + 1;
    // Copied into strings so that both sides have the same type and are compared by content.
    std::vector<std::string> digests(table[i].digests.begin(), table[i].digests.end());
    EXPECT_EQ(digests, VERSION_2_22[i].digests) << table[i].name;
  }
  EXPECT_EQ(table[0].digests.size(), 12u);
  // The ECL files go from 3 straight to 5, so number 4 must be unknown. DISK.1 is accepted
  // although none of the 29 rows names it.
  EXPECT_FALSE(is_known_name("ECL4.DAX"));
  EXPECT_TRUE(is_known_name("DISK.1"));
}

}  // namespace
}  // namespace qor
