// A new launcher this Mac could not run, remembered in the data folder: what the record holds,
// when it still holds, and records that count as none.
#include "update/refused_update.hpp"

#include "core/data_layout.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace qor {
namespace {

namespace fs = std::filesystem;

const HostFacts OLD_INTEL_MAC{"12.0", Processor::x86_64, false, ProgramFormat::mach_o};
const HostFacts APPLE_SILICON{"14.5", Processor::arm64, true, ProgramFormat::mach_o};

const RefusedUpdate FOR_A_NEWER_MACOS{"0.3.0", MacLacks{"99.0"}, OLD_INTEL_MAC};
const RefusedUpdate FOR_ANOTHER_PROCESSOR{"0.3.0-abc1234", MacLacks{}, APPLE_SILICON};

TEST(RefusedUpdate, TheRecordReadsBackAsWritten) {
  EXPECT_EQ(refused_update_text(FOR_A_NEWER_MACOS),
            "version 0.3.0\nneeds macOS 99.0\nmacOS 12.0\nprocessor x86_64\nRosetta no\n");
  EXPECT_EQ(refused_update_text(FOR_ANOTHER_PROCESSOR),
            "version 0.3.0-abc1234\nneeds processor\nmacOS 14.5\nprocessor arm64\nRosetta yes\n");
  for (const RefusedUpdate& refused : {FOR_A_NEWER_MACOS, FOR_ANOTHER_PROCESSOR}) {
    const auto read = parse_refused_update(refused_update_text(refused));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, refused.version);
    EXPECT_EQ(read->lacks, refused.lacks);
    EXPECT_EQ(read->host.os_version, refused.host.os_version);
    EXPECT_EQ(read->host.processor, refused.host.processor);
    EXPECT_EQ(read->host.translates_intel, refused.host.translates_intel);
  }
}

// While the version on offer is the refused one and this Mac is as it was, the refusal holds, in
// its own words; anything else is offered as usual.
TEST(RefusedUpdate, HoldsForTheSameVersionOnTheSameMac) {
  struct Case {
    const char* name;
    RefusedUpdate recorded;
    std::string offered;
    HostFacts now;
    std::optional<std::string> words;
  };
  HostFacts updated_macos = OLD_INTEL_MAC;
  updated_macos.os_version = "12.1";
  HostFacts without_rosetta = APPLE_SILICON;
  without_rosetta.translates_intel = false;
  HostFacts rosetta_installed = OLD_INTEL_MAC;
  rosetta_installed.translates_intel = true;
  HostFacts other_processor = OLD_INTEL_MAC;
  other_processor.processor = Processor::arm64;
  const Case cases[] = {
      {"for a newer macOS, the same Mac", FOR_A_NEWER_MACOS, "0.3.0", OLD_INTEL_MAC,
       "needs macOS 99.0; this Mac has 12.0"},
      {"for another processor, the same Mac", FOR_ANOTHER_PROCESSOR, "0.3.0-abc1234", APPLE_SILICON,
       "isn't made for this Mac's processor"},
      {"a newer version", FOR_A_NEWER_MACOS, "0.3.1", OLD_INTEL_MAC, std::nullopt},
      {"an older version", FOR_A_NEWER_MACOS, "0.2.9", OLD_INTEL_MAC, std::nullopt},
      {"the same numbers with another tag", FOR_ANOTHER_PROCESSOR, "0.3.0", APPLE_SILICON, std::nullopt},
      {"macOS updated since", FOR_A_NEWER_MACOS, "0.3.0", updated_macos, std::nullopt},
      {"Rosetta installed since", FOR_A_NEWER_MACOS, "0.3.0", rosetta_installed, std::nullopt},
      {"Rosetta gone since", FOR_ANOTHER_PROCESSOR, "0.3.0-abc1234", without_rosetta, std::nullopt},
      {"another processor (the data folder moved to another Mac)", FOR_A_NEWER_MACOS, "0.3.0", other_processor,
       std::nullopt},
  };
  for (const Case& c : cases) {
    test::TempDir data;
    ASSERT_TRUE(remember_refused_update(data.path(), c.recorded)) << c.name;
    EXPECT_EQ(remembered_refusal(data.path(), c.offered, c.now), c.words) << c.name;
  }
}

TEST(RefusedUpdate, WrittenInPlaceOfTheLastUnderItsDataName) {
  test::TempDir data;
  ASSERT_TRUE(remember_refused_update(data.path(), FOR_A_NEWER_MACOS));
  ASSERT_TRUE(remember_refused_update(data.path(), FOR_ANOTHER_PROCESSOR));
  EXPECT_EQ(test::slurp(refused_update_file(data.path())), refused_update_text(FOR_ANOTHER_PROCESSOR));
  // Nothing but the record itself, which is the launcher's to delete.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"refused-update.txt"});
  EXPECT_TRUE(is_launcher_data_name("refused-update.txt"));
  // A folder it cannot write into: the failure is the system's text.
  EXPECT_FALSE(remember_refused_update(data / "not there", FOR_A_NEWER_MACOS));
}

// A record that cannot be read counts as no record: the version is offered as usual.
TEST(RefusedUpdate, ARecordThatCannotBeReadCountsAsNone) {
  const std::string good = refused_update_text(FOR_A_NEWER_MACOS);
  const std::pair<const char*, std::string> texts[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a line missing", "version 0.3.0\nneeds macOS 99.0\nmacOS 12.0\nprocessor x86_64\n"},
      {"a line too many", good + "more 1\n"},
      {"lines in another order", "needs macOS 99.0\nversion 0.3.0\nmacOS 12.0\nprocessor x86_64\nRosetta no\n"},
      {"no version", "version \nneeds macOS 99.0\nmacOS 12.0\nprocessor x86_64\nRosetta no\n"},
      {"a version that is none", "version x\nneeds macOS 99.0\nmacOS 12.0\nprocessor x86_64\nRosetta no\n"},
      {"needs something else", "version 0.3.0\nneeds Rosetta\nmacOS 12.0\nprocessor x86_64\nRosetta no\n"},
      {"needs a macOS that is no version",
       "version 0.3.0\nneeds macOS ninety\nmacOS 12.0\nprocessor x86_64\nRosetta no\n"},
      {"a macOS that is no version", "version 0.3.0\nneeds macOS 99.0\nmacOS \nprocessor x86_64\nRosetta no\n"},
      {"an unknown processor", "version 0.3.0\nneeds macOS 99.0\nmacOS 12.0\nprocessor ppc\nRosetta no\n"},
      {"Rosetta neither yes nor no", "version 0.3.0\nneeds macOS 99.0\nmacOS 12.0\nprocessor x86_64\nRosetta 1\n"},
      {"line ends of another system",
       "version 0.3.0\r\nneeds macOS 99.0\r\nmacOS 12.0\r\nprocessor x86_64\r\nRosetta no\r\n"},
      {"too long to be one", good + std::string(2000, '\n')},
  };
  for (const auto& [name, text] : texts) {
    test::TempDir data;
    test::write(refused_update_file(data.path()), text);
    EXPECT_EQ(remembered_refusal(data.path(), "0.3.0", OLD_INTEL_MAC), std::nullopt) << name;
  }
  // No record, or something else under its name.
  test::TempDir data;
  EXPECT_EQ(remembered_refusal(data.path(), "0.3.0", OLD_INTEL_MAC), std::nullopt) << "no record";
  fs::create_directories(refused_update_file(data.path()));
  EXPECT_EQ(remembered_refusal(data.path(), "0.3.0", OLD_INTEL_MAC), std::nullopt) << "a folder";
  fs::remove(refused_update_file(data.path()));
  ASSERT_EQ(::mkfifo(refused_update_file(data.path()).c_str(), 0600), 0);
  EXPECT_EQ(remembered_refusal(data.path(), "0.3.0", OLD_INTEL_MAC), std::nullopt) << "a FIFO without a writer";
}

}  // namespace
}  // namespace qor
