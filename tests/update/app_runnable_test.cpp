// Whether a new app runs on this Mac: Info.plist texts, real executables the zig toolchain links
// for both Mac processors (thin and universal) and for Linux, and Macs of several kinds.
#include "update/app_runnable.hpp"

#include "support/child.hpp"
#include "support/test_support.hpp"
#include "update/zig_programs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace qor {
namespace {

namespace fs = std::filesystem;

const std::string UNREADABLE = "its Info.plist can't be read.";
const std::string OTHER_PROCESSOR = "it isn't made for this Mac's processor.";

// The app's own Info.plist as the build writes it, asking for `minimum`.
std::string app_info_plist(const std::string& minimum) {
  std::string text = test::slurp(fs::path(QOR_SOURCE_DIR) / "cmake" / "Info.plist.in");
  EXPECT_NE(text.find("@QOR_MACOS_MIN_VERSION@"), std::string::npos);
  text = std::regex_replace(text, std::regex("@QOR_MACOS_MIN_VERSION@"), minimum);
  return std::regex_replace(text, std::regex("@[A-Z_]+@"), "x");
}

// A top dictionary holding `entries` (key and value elements, as written).
std::string plist_of(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
         "\n</dict>\n</plist>\n";
}

std::string minimum_entry(const std::string& value) {
  return "<key>LSMinimumSystemVersion</key><string>" + value + "</string>";
}

std::string first_bytes(const fs::path& program) { return test::slurp(program).substr(0, PROGRAM_HEADER_BYTES); }

TEST(ReadMinimumMacos, WhatAnInfoPlistAsksFor) {
  struct Case {
    const char* name;
    std::string plist;
    std::optional<std::string> minimum;  // nothing: it names none
  };
  const Case cases[] = {
      {"the app's own, 12.0", app_info_plist("12.0"), "12.0"},
      {"the app's own, 15.0", app_info_plist("15.0"), "15.0"},
      {"the app's own, 99.0", app_info_plist("99.0"), "99.0"},
      {"a major version alone", plist_of(minimum_entry("12")), "12"},
      {"with a patch", plist_of(minimum_entry("12.0.1")), "12.0.1"},
      {"spaces and line breaks around it", plist_of(minimum_entry(" \n\t13.1 \n")), "13.1"},
      {"comments everywhere",
       plist_of("<!-- the oldest -->\n<key><!-- k -->LSMinimumSystemVersion</key>\n<!-- <key>x</key> -->\n"
                "<string>14<!-- > -->.2</string><!-- after -->"),
       "14.2"},
      {"a CDATA section", plist_of(minimum_entry("<![CDATA[12.3]]>")), "12.3"},
      {"a character reference", plist_of(minimum_entry("1&#50;.0")), "12.0"},
      {"attributes with '>' in quotes",
       plist_of("<key a='>'>LSMinimumSystemVersion</key><string b=\">\">12.4</string>"), "12.4"},
      {"a byte order mark first", "\xef\xbb\xbf" + plist_of(minimum_entry("12.0")), "12.0"},
      {"named twice: the higher", plist_of(minimum_entry("15.0") + minimum_entry("12.0")), "15.0"},
      {"none named", plist_of("<key>CFBundleName</key><string>QOR Varnholt</string>"), std::nullopt},
      {"an empty dictionary", "<plist><dict/></plist>", std::nullopt},
      {"only in a dictionary further down",
       plist_of("<key>Other</key><dict>" + minimum_entry("99.0") + "</dict><key>Empty</key><string/>"), std::nullopt},
      {"a key that only starts the same",
       plist_of("<key>LSMinimumSystemVersionByArchitecture</key><dict><key>x86_64</key><string>99.0</string></dict>"),
       std::nullopt},
      {"other values of every kind",
       plist_of("<key>A</key><true/><key>B</key><array><string>&lt;</string><integer>3</integer></array>"
                "<key>C</key><data>AAEC</data>" +
                minimum_entry("12.0")),
       "12.0"},
  };
  for (const Case& c : cases) {
    auto read = read_minimum_macos(c.plist);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.minimum) << c.name;
  }
}

TEST(ReadMinimumMacos, WhatItCannotReadIsRefused) {
  const std::string app = app_info_plist("12.0");
  const std::pair<const char*, std::string> cases[] = {
      {"a binary plist", "bplist00\xd1\x01\x02_\x10\x16LSMinimumSystemVersionT12.0\x08\x0b"},
      {"nothing at all", ""},
      {"not XML", "LSMinimumSystemVersion = 12.0;"},
      {"cut short", app.substr(0, app.size() / 2)},
      {"a comment left open", plist_of(minimum_entry("12.0") + "<!-- ")},
      {"tags that do not match", "<plist><dict><key>A</key><string>b</dict></string></plist>"},
      {"two roots", "<plist><dict/></plist><plist><dict/></plist>"},
      {"another root", "<list><dict/></list>"},
      {"an array at the top", "<plist><array/></plist>"},
      {"text beside the dictionary", "<plist>12.0<dict/></plist>"},
      {"a key without its value", plist_of("<key>LSMinimumSystemVersion</key>")},
      {"the minimum as a number", plist_of("<key>LSMinimumSystemVersion</key><real>12.0</real>")},
      {"an empty minimum", plist_of("<key>LSMinimumSystemVersion</key><string/>")},
      {"an empty minimum, written out", plist_of(minimum_entry(""))},
      {"a minimum that is no version", plist_of(minimum_entry("twelve"))},
      {"a minimum with a tag", plist_of(minimum_entry("12.0-beta"))},
      {"a minimum with an empty number", plist_of(minimum_entry("12..0"))},
      {"a minimum of five numbers", plist_of(minimum_entry("12.0.0.0.1"))},
      {"a minimum past 2^64", plist_of(minimum_entry("18446744073709551616.0"))},
      {"an element inside the minimum", plist_of(minimum_entry("12<b>.0</b>"))},
      {"an unknown entity", plist_of(minimum_entry("12&nbsp;"))},
      {"a document type with its own declarations",
       "<!DOCTYPE plist [<!ENTITY v \"99.0\">]><plist><dict>" + minimum_entry("&v;") + "</dict></plist>"},
      {"a stray '<'", plist_of("<key>A</key><<string>b</string>")},
      {"elements left open", "<plist><dict><key>A</key><array><array>"},
  };
  for (const auto& [name, plist] : cases) {
    auto read = read_minimum_macos(plist);
    ASSERT_FALSE(read) << name << ": read as " << read->value_or("none");
    EXPECT_EQ(read.error(), UNREADABLE) << name;
  }
  // Deep nesting is refused without going deep.
  std::string deep = "<plist><dict><key>A</key>";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  EXPECT_FALSE(read_minimum_macos(deep));
}

TEST(ReadProgramKind, RealProgramsForEachProcessor) {
  struct Case {
    const char* name;
    fs::path program;
    ProgramFormat format;
    bool x86_64, arm64;
  };
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const bool this_is_intel = std::string_view(names.machine) == "x86_64";
  const Case cases[] = {
      {"thin arm64 for macOS 12", test::zig_program("aarch64-macos.12.0"), ProgramFormat::mach_o, false, true},
      {"thin x86_64 for macOS 12", test::zig_program("x86_64-macos.12.0"), ProgramFormat::mach_o, true, false},
      {"universal", test::universal_program({"aarch64-macos.12.0", "x86_64-macos.12.0"}), ProgramFormat::mach_o, true,
       true},
      {"arm64 Linux", test::zig_program("aarch64-linux"), ProgramFormat::elf, false, true},
      {"this test program", "/proc/self/exe", ProgramFormat::elf, this_is_intel, !this_is_intel},
  };
  for (const Case& c : cases) {
    const ProgramKind kind = read_program_kind(first_bytes(c.program));
    EXPECT_EQ(kind.format, c.format) << c.name;
    EXPECT_EQ(kind.x86_64, c.x86_64) << c.name;
    EXPECT_EQ(kind.arm64, c.arm64) << c.name;
  }
}

TEST(ReadProgramKind, BytesThatAreNoProgramOfOurs) {
  const std::string arm64 = first_bytes(test::zig_program("aarch64-macos.12.0"));
  const std::string universal = first_bytes(test::universal_program({"aarch64-macos.12.0", "x86_64-macos.12.0"}));
  const std::string elf = first_bytes(test::zig_program("aarch64-linux"));
  std::string many_architectures = universal.substr(0, 8);
  many_architectures[4] = '\x7f';  // a count far past the bytes that follow
  std::string elf_32 = elf;
  elf_32[4] = 1;
  const std::pair<const char*, std::string> unknown[] = {
      {"nothing", ""},
      {"a Mach-O magic alone", arm64.substr(0, 4)},
      {"a universal header without its table", universal.substr(0, 8 + 19)},
      {"a universal header counting more than it holds", many_architectures},
      {"an ELF header cut short", elf.substr(0, 19)},
      {"text", "hello, world\n"},
  };
  for (const auto& [name, bytes] : unknown) {
    const ProgramKind kind = read_program_kind(bytes);
    EXPECT_FALSE(kind.x86_64 || kind.arm64) << name;
  }
  EXPECT_EQ(read_program_kind("").format, ProgramFormat::unknown);
  EXPECT_EQ(read_program_kind("#!/bin/sh\nexec true\n").format, ProgramFormat::script);
  // A 32-bit ELF program with the arm64 machine number is no arm64 program.
  EXPECT_FALSE(read_program_kind(elf_32).arm64);
  // A Java class file shares the universal file's magic; its version is no architecture table.
  EXPECT_FALSE(read_program_kind(std::string("\xca\xfe\xba\xbe\x00\x00\x00\x37", 8) + std::string(4000, 'x')).x86_64);
}

// Macs (and the Linux machines standing in for one) the verdict is given for.
const HostFacts APPLE_SILICON{"14.5", Processor::arm64, true, ProgramFormat::mach_o};
const HostFacts INTEL_MAC{"15.1", Processor::x86_64, false, ProgramFormat::mach_o};
const HostFacts OLD_INTEL_MAC{"12.0", Processor::x86_64, false, ProgramFormat::mach_o};
const HostFacts INTEL_LINUX{"12.0", Processor::x86_64, false, ProgramFormat::elf};
const HostFacts ARM_LINUX{"12.0", Processor::arm64, false, ProgramFormat::elf};

TEST(JudgeApp, TheVerdictForEachMac) {
  const std::string arm64 = first_bytes(test::zig_program("aarch64-macos.12.0"));
  const std::string x86_64 = first_bytes(test::zig_program("x86_64-macos.12.0"));
  const std::string universal = first_bytes(test::universal_program({"aarch64-macos.12.0", "x86_64-macos.12.0"}));
  const std::string arm_linux = first_bytes(test::zig_program("aarch64-linux"));
  const std::string script = "#!/bin/sh\n";
  struct Case {
    const char* name;
    HostFacts host;
    std::string minimum;  // LSMinimumSystemVersion; empty: none in the plist
    const std::string& program;
    std::string verdict;  // empty: it runs
  };
  const Case cases[] = {
      {"universal 12.0 on Apple silicon", APPLE_SILICON, "12.0", universal, ""},
      {"universal 15.0 on Apple silicon 14.5", APPLE_SILICON, "15.0", universal,
       "it needs macOS 15.0; this Mac has 14.5."},
      {"universal 99.0 on Apple silicon", APPLE_SILICON, "99.0", universal, "it needs macOS 99.0; this Mac has 14.5."},
      {"universal 15.0 on Intel 15.1", INTEL_MAC, "15.0", universal, ""},
      {"universal 15.0 on Intel 12.0", OLD_INTEL_MAC, "15.0", universal, "it needs macOS 15.0; this Mac has 12.0."},
      {"universal without a minimum", OLD_INTEL_MAC, "", universal, ""},
      {"the same version in other words", OLD_INTEL_MAC, "12", universal, ""},
      {"a patch newer than the Mac", OLD_INTEL_MAC, "12.0.1", universal, "it needs macOS 12.0.1; this Mac has 12.0."},
      {"arm64 on Apple silicon", APPLE_SILICON, "12.0", arm64, ""},
      {"arm64 on Intel", INTEL_MAC, "12.0", arm64, OTHER_PROCESSOR},
      {"arm64 for a newer macOS on Intel: the processor is what counts", OLD_INTEL_MAC, "99.0", arm64, OTHER_PROCESSOR},
      {"Intel through Rosetta", APPLE_SILICON, "12.0", x86_64, ""},
      {"Intel on Intel", INTEL_MAC, "12.0", x86_64, ""},
      {"Intel on an Apple silicon Mac without translation",
       HostFacts{"14.5", Processor::arm64, false, ProgramFormat::mach_o}, "12.0", x86_64, OTHER_PROCESSOR},
      {"a Linux program on a Mac", APPLE_SILICON, "12.0", arm_linux, OTHER_PROCESSOR},
      {"a script anywhere", OLD_INTEL_MAC, "12.0", script, ""},
      {"a Mac program on Linux", INTEL_LINUX, "12.0", universal, OTHER_PROCESSOR},
      {"arm64 Linux on Intel Linux", INTEL_LINUX, "12.0", arm_linux, OTHER_PROCESSOR},
      {"arm64 Linux on arm64 Linux", ARM_LINUX, "12.0", arm_linux, ""},
      {"a newer macOS on Linux", ARM_LINUX, "99.0", arm_linux, "it needs macOS 99.0; this Mac has 12.0."},
  };
  for (const Case& c : cases) {
    const std::string plist = c.minimum.empty() ? plist_of("") : app_info_plist(c.minimum);
    auto verdict = judge_app(plist, c.program, c.host);
    EXPECT_EQ(verdict ? "" : verdict.error(), c.verdict) << c.name;
  }
  // An Info.plist it cannot read is refused before the program is looked at.
  EXPECT_EQ(judge_app("bplist00", universal, APPLE_SILICON).error(), UNREADABLE);
}

// The files of an app laid out in a temporary folder, read from the disk.
struct AppOnDisk : ::testing::Test {
  test::TempDir temp;
  fs::path app = temp / "QOR Varnholt.app";
  fs::path plist = app / "Contents" / "Info.plist";
  fs::path program = app / "Contents" / "MacOS" / "qor-varnholt";

  void SetUp() override {
    test::write(plist, app_info_plist("12.0"));
    fs::create_directories(program.parent_path());
    fs::copy_file(test::universal_program({"aarch64-macos.12.0", "x86_64-macos.12.0"}), program);
  }

  std::string verdict() {
    auto judged = check_app_runs_here(app, APPLE_SILICON);
    return judged ? "" : judged.error();
  }
};

TEST_F(AppOnDisk, ReadsBothFiles) {
  EXPECT_EQ(verdict(), "");
  test::write(plist, app_info_plist("99.0"));
  EXPECT_EQ(verdict(), "it needs macOS 99.0; this Mac has 14.5.");
  test::write(plist, app_info_plist("12.0"));
  fs::remove(program);
  fs::copy_file(test::zig_program("aarch64-linux"), program);
  EXPECT_EQ(verdict(), OTHER_PROCESSOR);
}

TEST_F(AppOnDisk, AProgramIsReadOnlyAsFarAsItsHeader) {
  // A program of many MiB: only its header is read, and it is judged by it.
  fs::remove(program);
  fs::copy_file(test::zig_program("aarch64-macos.12.0"), program);
  fs::resize_file(program, 64 << 20);
  EXPECT_EQ(verdict(), "");
}

TEST_F(AppOnDisk, FilesItMustNotReadAreRefused) {
  struct Case {
    const char* name;
    std::function<void(AppOnDisk&)> set_up;
    std::string verdict;
  };
  const Case cases[] = {
      {"no Info.plist", [](AppOnDisk& a) { fs::remove(a.plist); }, UNREADABLE},
      {"an Info.plist past the limit",
       [](AppOnDisk& a) {
         // Well-formed, with the minimum it needs, but larger than any app's.
         test::write(a.plist, plist_of("<!-- " + std::string(INFO_PLIST_LIMIT, 'x') + " -->" + minimum_entry("12.0")));
       },
       UNREADABLE},
      {"an Info.plist that is a folder",
       [](AppOnDisk& a) {
         fs::remove(a.plist);
         fs::create_directories(a.plist);
       },
       UNREADABLE},
      {"an Info.plist that is a FIFO without a writer",
       [](AppOnDisk& a) {
         fs::remove(a.plist);
         ASSERT_EQ(::mkfifo(a.plist.c_str(), 0600), 0);
       },
       UNREADABLE},
      {"a program that is a FIFO without a writer",
       [](AppOnDisk& a) {
         fs::remove(a.program);
         ASSERT_EQ(::mkfifo(a.program.c_str(), 0600), 0);
       },
       "its program can't be read."},
      {"no program", [](AppOnDisk& a) { fs::remove(a.program); }, "its program can't be read."},
  };
  for (const Case& c : cases) {
    fs::remove_all(app);
    SetUp();
    c.set_up(*this);
    // In a child with an alarm: a reader that waits on a FIFO ends it within seconds.
    EXPECT_EQ(test::run_in_child([&] {
                ::alarm(10);
                return verdict();
              }),
              c.verdict)
        << c.name;
  }
}

TEST(ThisHost, LinuxCountsAsTheOldestMacOSOfARelease) {
  const HostFacts host = this_host();
  EXPECT_EQ(host.os_version, "12.0");
  EXPECT_EQ(host.format, ProgramFormat::elf);
  EXPECT_FALSE(host.translates_intel);
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string_view machine = names.machine;
  EXPECT_EQ(host.processor, machine == "x86_64"    ? Processor::x86_64
                            : machine == "aarch64" ? Processor::arm64
                                                   : Processor::other);
  // This very test program runs here.
  EXPECT_TRUE(judge_app(plist_of(""), first_bytes("/proc/self/exe"), host)) << "the test program is judged unfit";
}

}  // namespace
}  // namespace qor
