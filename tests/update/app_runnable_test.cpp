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

// The one wording for an Info.plist that is missing, too large, not a regular file or malformed.
// The tests compare the whole sentence, full stop included, so a change of wording in the code
// under test has to be made here too.
const std::string UNREADABLE = "its Info.plist can't be read.";
// Besides being an expected verdict, this text tells TheVerdictForEachMac which kind of lack to
// look for: with it the refusal must carry no macOS version, with a version refusal it must carry
// one.
const std::string OTHER_PROCESSOR = "it isn't made for this Mac's processor.";

// The app's own Info.plist as the build writes it, asking for `minimum`.
std::string app_info_plist(const std::string& minimum) {
  // Read from the source tree, so the tests follow the template itself: a change there that the
  // reader cannot take fails here.
  std::string text = test::slurp(fs::path(QOR_SOURCE_DIR) / "cmake" / "Info.plist.in");
  // A regex that finds nothing leaves the text as it was. Were the placeholder renamed, the last
  // replacement below would turn it into "x" and the failure would look like a fault in the
  // reader; this check names the real cause.
  EXPECT_NE(text.find("@QOR_MACOS_MIN_VERSION@"), std::string::npos);
  // Has to come before the next replacement, whose pattern also matches this placeholder and would
  // put "x" where the version belongs.
  text = std::regex_replace(text, std::regex("@QOR_MACOS_MIN_VERSION@"), minimum);
  // The other placeholders only need some harmless text. The program's name cannot be one of them:
  // the tests expect "qor-varnholt" to be read from this plist, and a placeholder would be read as
  // "x".
  return std::regex_replace(text, std::regex("@[A-Z_]+@"), "x");
}

// A top dictionary holding `entries` (key and value elements, as written).
std::string plist_of(const std::string& entries) {
  // The entries go in unescaped and unchecked. The refusal cases depend on that: they pass an open
  // comment, a stray '<' or a key without its value and get exactly that in the text.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
         "\n</dict>\n</plist>\n";
}

// The value is markup, not plain text: nothing is escaped, so a case can pass a CDATA section, a
// character reference, an element or spaces and see what the reader makes of them.
std::string minimum_entry(const std::string& value) {
  return "<key>LSMinimumSystemVersion</key><string>" + value + "</string>";
}

// Spaces in the name are kept as given, which the case with " qor-varnholt" relies on. Used twice
// in one plist it gives a repeated key: accepted when both names are alike, refused when they
// differ.
std::string program_entry(const std::string& name) {
  return "<key>CFBundleExecutable</key><string>" + name + "</string>";
}

// LSMinimumSystemVersionByArchitecture with these entries (key and value elements, as written).
std::string by_processor_entry(const std::string& entries) {
  return "<key>LSMinimumSystemVersionByArchitecture</key><dict>" + entries + "</dict>";
}

// The processor becomes the key as it stands, so the cases can also name i386, ppc and ppc64,
// whose minimums are checked for form but count for neither processor of today.
std::string processor_minimum(const std::string& processor, const std::string& version) {
  return "<key>" + processor + "</key><string>" + version + "</string>";
}

// An Info.plist that names the launcher's program, with `entries` besides.
std::string launcher_plist(const std::string& entries) { return plist_of(program_entry("qor-varnholt") + entries); }

// Loads the whole file, then keeps at most PROGRAM_HEADER_BYTES, so read_program_kind and
// judge_app are tested on a program's beginning and never on more. A shorter file comes back
// entire.
std::string first_bytes(const fs::path& program) { return test::slurp(program).substr(0, PROGRAM_HEADER_BYTES); }

// The minimum comes back as the text the plist means, not as it is written: surrounding white
// space goes, comments drop out and references are resolved, but "12" is not filled up to "12.0".
// A plist that names no minimum is still a good one and gives nothing.
TEST(ReadAppInfo, TheOldestMacOSAnInfoPlistAsksFor) {
  struct Case {
    const char* name;
    std::string plist;
    std::optional<std::string> minimum;  // nothing: it names none
  };
  // Two rows traced: "14<!-- > -->.2" loses its comment, whose '>' must not end anything early,
  // and gives "14.2"; in "1&#50;.0" the reference stands for the character '2' and gives "12.0".
  // The rows with 99.0 in an inner dictionary must give nothing, since only keys of the top
  // dictionary count.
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
    auto read = read_app_info(c.plist);
    // An assertion, not an expectation: the next line looks into the result, which is undefined
    // when it holds an error. It ends the test at the first plist that is not read, and the error
    // text is only fetched in that case.
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    // Compares optionals, so a plist without a minimum is told apart from one whose minimum is an
    // empty text; the latter is refused altogether.
    EXPECT_EQ(read->minimum_macos, c.minimum) << c.name;
  }
}

// A fault in any place refuses the whole plist, even when a good minimum stands beside it: the
// open comment and the two differing program names are such cases. Passing over the fault would
// mean judging the app by a half-understood file.
TEST(ReadAppInfo, WhatItCannotReadIsRefused) {
  const std::string app = app_info_plist("12.0");
  // Some rows sit just past a border. 18446744073709551616 is 2^64, one more than an unsigned
  // 64-bit number holds, so it must not wrap round to 0 and pass as a very old macOS. Five numbers
  // are one more than a version may have here. The minimums for i386 and the ppc kinds must be
  // versions too, though no verdict uses them.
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
      {"the program as a number", plist_of("<key>CFBundleExecutable</key><integer>1</integer>")},
      {"a program with an element inside", plist_of(program_entry("qor-<b/>varnholt"))},
      {"the program named twice, differently", plist_of(program_entry("qor-varnholt") + program_entry("other"))},
      {"minimums per processor that are no dictionary",
       plist_of("<key>LSMinimumSystemVersionByArchitecture</key><string>12.0</string>")},
      {"an Intel minimum that is no version", plist_of(by_processor_entry(processor_minimum("x86_64", "twelve")))},
      {"an arm64 minimum that is empty", plist_of(by_processor_entry("<key>arm64</key><string/>"))},
      {"an arm64 minimum as a number", plist_of(by_processor_entry("<key>arm64</key><real>12.0</real>"))},
      {"an i386 minimum that is no version", plist_of(by_processor_entry(processor_minimum("i386", "10.4-beta")))},
      {"a ppc minimum that is no version", plist_of(by_processor_entry(processor_minimum("ppc", "")))},
      {"a ppc64 minimum that is no version", plist_of(by_processor_entry(processor_minimum("ppc64", "ten")))},
      {"a processor without its minimum", plist_of(by_processor_entry("<key>x86_64</key>"))},
      {"text beside the minimums per processor",
       plist_of(by_processor_entry("12.0" + processor_minimum("x86_64", "12.0")))},
  };
  for (const auto& [name, plist] : cases) {
    auto read = read_app_info(plist);
    // Asking for the error of a result that holds a value is undefined, so the test stops here if
    // a plist was read after all.
    ASSERT_FALSE(read) << name << ": read";
    EXPECT_EQ(read.error(), UNREADABLE) << name;
  }
  // Deep nesting is refused without going deep.
  std::string deep = "<plist><dict><key>A</key>";
  // Makes 100,000 open arrays. A reader that called itself once for each level could run out of
  // stack and take the whole test program down, so coming back with a refusal at all is the point;
  // the text is never closed and could not be accepted anyway.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  EXPECT_FALSE(read_app_info(deep));
}

// The two kinds of value are treated differently: a program's name is kept as written, spaces and
// all, while a processor's minimum is trimmed like the app's own, so " 13.1 " gives "13.1".
TEST(ReadAppInfo, TheProgramAndTheMinimumsPerProcessor) {
  struct Case {
    const char* name;
    std::string plist;
    // Nothing means the plist does not name it. An empty program name is another matter: it is
    // read as "" and does not make the plist unreadable, while an empty minimum does.
    std::optional<std::string> program, x86_64, arm64;
  };
  // For repeated minimums the highest wins across repeated dictionaries too: arm64 given as 15.0
  // and 12.0 in one and 13.0 in the next comes out as 15.0. As with the app's minimum, keys inside
  // another entry's dictionary do not count.
  const Case cases[] = {
      {"the app's own", app_info_plist("12.0"), "qor-varnholt", std::nullopt, std::nullopt},
      {"no program named", plist_of(minimum_entry("12.0")), std::nullopt, std::nullopt, std::nullopt},
      {"another program", plist_of(program_entry("qor-varnholt-intel")), "qor-varnholt-intel", std::nullopt,
       std::nullopt},
      {"an empty program", plist_of("<key>CFBundleExecutable</key><string/>"), "", std::nullopt, std::nullopt},
      {"a program as written, spaces kept", plist_of(program_entry(" qor-varnholt")), " qor-varnholt", std::nullopt,
       std::nullopt},
      {"named twice alike", plist_of(program_entry("qor-varnholt") + program_entry("qor-varnholt")), "qor-varnholt",
       std::nullopt, std::nullopt},
      {"both processors",
       launcher_plist(by_processor_entry(processor_minimum("x86_64", "10.15") + processor_minimum("arm64", " 13.1 "))),
       "qor-varnholt", "10.15", "13.1"},
      {"Intel's alone, as DOSBox Staging writes it",
       launcher_plist(by_processor_entry(processor_minimum("x86_64", "12.0"))), "qor-varnholt", "12.0", std::nullopt},
      {"the old processors' are read and counted for neither",
       launcher_plist(by_processor_entry(processor_minimum("i386", "10.4.0") + processor_minimum("ppc", "10.4") +
                                         processor_minimum("ppc64", "10.5"))),
       "qor-varnholt", std::nullopt, std::nullopt},
      {"another key of any kind is passed over",
       launcher_plist(by_processor_entry("<key>arm64e</key><array><string>x</string></array>" +
                                         processor_minimum("arm64", "14.0"))),
       "qor-varnholt", std::nullopt, "14.0"},
      {"named twice: the higher",
       launcher_plist(by_processor_entry(processor_minimum("arm64", "15.0") + processor_minimum("arm64", "12.0")) +
                      by_processor_entry(processor_minimum("arm64", "13.0"))),
       "qor-varnholt", std::nullopt, "15.0"},
      {"an empty dictionary", launcher_plist("<key>LSMinimumSystemVersionByArchitecture</key><dict/>"), "qor-varnholt",
       std::nullopt, std::nullopt},
      {"only in a dictionary further down",
       launcher_plist("<key>Other</key><dict>" + program_entry("other") +
                      by_processor_entry(processor_minimum("arm64", "99.0")) + "</dict>"),
       "qor-varnholt", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_app_info(c.plist);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read->executable, c.program) << c.name;
    EXPECT_EQ(read->minimum_x86_64, c.x86_64) << c.name;
    EXPECT_EQ(read->minimum_arm64, c.arm64) << c.name;
  }
}

// The programs come from a real linker, so the reader is held to headers as tools write them and
// not to bytes made up to suit it. The universal file must report both processors, the thin ones
// only their own.
TEST(ReadProgramKind, RealProgramsForEachProcessor) {
  struct Case {
    const char* name;
    fs::path program;
    ProgramFormat format;
    bool x86_64, arm64;
  };
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // Sets what to expect of this test's own executable. A machine that is not x86_64 is taken to be
  // arm64, so the row holds on those two kinds only.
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

// Headers that are cut short or make claims beyond their bytes must yield no processor, and the
// reader must stay within the bytes it was given.
TEST(ReadProgramKind, BytesThatAreNoProgramOfOurs) {
  const std::string arm64 = first_bytes(test::zig_program("aarch64-macos.12.0"));
  const std::string universal = first_bytes(test::universal_program({"aarch64-macos.12.0", "x86_64-macos.12.0"}));
  const std::string elf = first_bytes(test::zig_program("aarch64-linux"));
  // Keeps the universal file's magic and the count of architectures after it, four bytes each, and
  // none of the table. The row cut at 8 + 19 bytes below stops one byte short of the first 20-byte
  // table entry.
  std::string many_architectures = universal.substr(0, 8);
  // The count is stored with its highest byte first, so this turns 2 into 0x7f000002, over two
  // thousand million entries. A reader that trusted the count would run far past the eight bytes
  // there are.
  many_architectures[4] = '\x7f';  // a count far past the bytes that follow
  std::string elf_32 = elf;
  // The fifth byte of an ELF file gives its class: 1 for 32-bit, 2 for 64-bit. The machine number
  // stays that of arm64, so only a reader that looks at the class as well can turn it down.
  elf_32[4] = 1;
  // The ELF row stops after 19 bytes because the machine number fills the bytes at 18 and 19: half
  // of it is there, which must not be taken for the whole.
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
    // Only the processors are checked for these rows; what format a cut header counts as is left
    // open.
    EXPECT_FALSE(kind.x86_64 || kind.arm64) << name;
  }
  EXPECT_EQ(read_program_kind("").format, ProgramFormat::unknown);
  // A script has a format of its own, apart from unknown, because it is judged differently: it is
  // tied to no processor and runs on any host.
  EXPECT_EQ(read_program_kind("#!/bin/sh\nexec true\n").format, ProgramFormat::script);
  // A 32-bit ELF program with the arm64 machine number is no arm64 program.
  EXPECT_FALSE(read_program_kind(elf_32).arm64);
  // A Java class file shares the universal file's magic; its version is no architecture table.
  EXPECT_FALSE(read_program_kind(std::string("\xca\xfe\xba\xbe\x00\x00\x00\x37", 8) + std::string(4000, 'x')).x86_64);
}

// Macs (and the Linux machines standing in for one) the verdict is given for.
const HostFacts APPLE_SILICON{"14.5", Processor::arm64, true, ProgramFormat::mach_o};
// 15.1 lies between the 15.0 and 15.2 the cases ask for, so the same Mac can be shown meeting one
// minimum and missing the other by a single step.
const HostFacts INTEL_MAC{"15.1", Processor::x86_64, false, ProgramFormat::mach_o};
const HostFacts OLD_INTEL_MAC{"12.0", Processor::x86_64, false, ProgramFormat::mach_o};
// The last field is the format the host's programs have. With ELF here a Mach-O program is refused
// even when it holds code for this very processor.
const HostFacts INTEL_LINUX{"12.0", Processor::x86_64, false, ProgramFormat::elf};
const HostFacts ARM_LINUX{"12.0", Processor::arm64, false, ProgramFormat::elf};
// Differs from APPLE_SILICON in the Rosetta field alone, so where the two get different verdicts
// on the same app, Rosetta is the reason.
const HostFacts APPLE_SILICON_WITHOUT_ROSETTA{"14.5", Processor::arm64, false, ProgramFormat::mach_o};

// An app at fault on any Mac, so a refusal with this text must not claim that this Mac lacks
// something.
const std::string ANOTHER_PROGRAM = "its Info.plist names another program than qor-varnholt.";

// The rows also fix which reason is told when several apply: a wrong program name comes before the
// rest, and the wrong processor before a macOS that is too old. An arm64 app for 99.0 on an Intel
// Mac is therefore refused for its processor, since no newer macOS would help there.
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
    // Refers to one of the strings above without copying it; those have to be declared before the
    // cases and outlive them.
    const std::string& program;
    std::string verdict;  // empty: it runs
    std::string more = "";  // further entries of the plist
  };
  // Versions compare number by number, with absent ones as zero: "12" is met by 12.0, "12.0.1" is
  // not. Where two minimums apply the higher decides: with 12.0 for the app and 15.0 for arm64, a
  // Mac on 14.5 is told it needs 15.0. A minimum for the processor whose code does not run is left
  // out, which is why the universal app passes on Apple silicon despite 99.0 for Intel.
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
      {"a Linux program on a Mac", APPLE_SILICON, "12.0", arm_linux, OTHER_PROCESSOR},
      {"a script anywhere", OLD_INTEL_MAC, "12.0", script, ""},
      {"a Mac program on Linux", INTEL_LINUX, "12.0", universal, OTHER_PROCESSOR},
      {"arm64 Linux on Intel Linux", INTEL_LINUX, "12.0", arm_linux, OTHER_PROCESSOR},
      {"arm64 Linux on arm64 Linux", ARM_LINUX, "12.0", arm_linux, ""},
      {"a newer macOS on Linux", ARM_LINUX, "99.0", arm_linux, "it needs macOS 99.0; this Mac has 12.0."},
      // Rosetta comes with no fresh macOS: Intel code runs on Apple silicon only where it is.
      {"Intel-only on Apple silicon with Rosetta", APPLE_SILICON, "12.0", x86_64, ""},
      {"Intel-only on Apple silicon without Rosetta", APPLE_SILICON_WITHOUT_ROSETTA, "12.0", x86_64, OTHER_PROCESSOR},
      {"universal on Apple silicon without Rosetta", APPLE_SILICON_WITHOUT_ROSETTA, "12.0", universal, ""},
      {"arm64 on Apple silicon without Rosetta", APPLE_SILICON_WITHOUT_ROSETTA, "12.0", arm64, ""},
      // The system starts the program the Info.plist names; the relaunch starts the launcher's.
      {"another program named", APPLE_SILICON, "12.0", universal, ANOTHER_PROGRAM,
       "<key>CFBundleExecutable</key><string>qor-varnholt-arm64</string>"},
      {"another program named, for a newer macOS too", APPLE_SILICON, "99.0", universal, ANOTHER_PROGRAM,
       "<key>CFBundleExecutable</key><string>dosbox</string>"},
      // The minimum of the processor whose code runs counts beside the app's: the higher of the two.
      {"arm64's minimum above the app's", APPLE_SILICON, "12.0", universal, "it needs macOS 15.0; this Mac has 14.5.",
       by_processor_entry(processor_minimum("arm64", "15.0"))},
      {"arm64's minimum below the app's", APPLE_SILICON, "15.0", universal, "it needs macOS 15.0; this Mac has 14.5.",
       by_processor_entry(processor_minimum("arm64", "11.0"))},
      {"arm64's minimum below the app's, both met", APPLE_SILICON, "12.0", universal, "",
       by_processor_entry(processor_minimum("arm64", "11.0"))},
      {"Intel's minimum on Apple silicon: not the code that runs", APPLE_SILICON, "12.0", universal, "",
       by_processor_entry(processor_minimum("x86_64", "99.0"))},
      {"Intel's minimum through Rosetta: the code that runs", APPLE_SILICON, "12.0", x86_64,
       "it needs macOS 99.0; this Mac has 14.5.", by_processor_entry(processor_minimum("x86_64", "99.0"))},
      {"Intel's minimum above the app's on Intel", INTEL_MAC, "12.0", universal,
       "it needs macOS 15.2; this Mac has 15.1.",
       by_processor_entry(processor_minimum("x86_64", "15.2") + processor_minimum("arm64", "11.0"))},
      {"Intel's minimum below the app's on Intel", OLD_INTEL_MAC, "15.0", universal,
       "it needs macOS 15.0; this Mac has 12.0.", by_processor_entry(processor_minimum("x86_64", "10.13"))},
      {"the old processors' minimums count for no Mac of today", OLD_INTEL_MAC, "12.0", universal, "",
       by_processor_entry(processor_minimum("i386", "99.0") + processor_minimum("ppc", "99.0") +
                          processor_minimum("ppc64", "99.0"))},
      {"a minimum per processor without the app's", OLD_INTEL_MAC, "", universal,
       "it needs macOS 13.0; this Mac has 12.0.", by_processor_entry(processor_minimum("x86_64", "13.0"))},
      {"Intel Linux counts Intel's minimum", INTEL_LINUX, "12.0", script, "it needs macOS 99.0; this Mac has 12.0.",
       by_processor_entry(processor_minimum("x86_64", "99.0"))},
      {"arm64 Linux counts arm64's minimum", ARM_LINUX, "12.0", arm_linux, "it needs macOS 99.0; this Mac has 12.0.",
       by_processor_entry(processor_minimum("arm64", "99.0"))},
  };
  for (const Case& c : cases) {
    std::string plist;
    if (c.more.empty()) {
      // Without further entries the template's own plist is used wherever a minimum is given. It
      // always asks for some version, so the rows without a minimum need a plist built by hand.
      plist = c.minimum.empty() ? launcher_plist("") : app_info_plist(c.minimum);
    } else {
      // The entries either name another program or come beside the launcher's own.
      const bool names_program = c.more.starts_with("<key>CFBundleExecutable</key>");
      // The launcher's program is left out when the row names another. With both in it the plist
      // would name two different programs and be refused as unreadable, before the verdict the row
      // is about.
      plist = plist_of((names_program ? "" : program_entry("qor-varnholt")) + c.more +
                       (c.minimum.empty() ? "" : minimum_entry(c.minimum)));
    }
    auto verdict = judge_app(plist, c.program, c.host);
    // An empty text stands for an app that runs, so one comparison covers both outcomes and prints
    // the reason when a row fails.
    EXPECT_EQ(verdict ? "" : verdict.error().text, c.verdict) << c.name;
    if (!verdict) {
      // What this Mac lacks, where that is why: a macOS, or the processor; nothing for another program.
      const std::string& text = verdict.error().text;
      const auto& lacks = verdict.error().lacks;
      if (text == ANOTHER_PROGRAM) {
        EXPECT_FALSE(lacks) << c.name;
      } else {
        ASSERT_TRUE(lacks) << c.name;
        // Builds the sentence again from the structured reason and the host. Text and reason must
        // agree, since the launcher also shows the words without "it" and the full stop, after the
        // new version's number. For example "needs macOS 15.0; this Mac has 14.5" has to give the
        // row's whole verdict.
        EXPECT_EQ("it " + lack_words(*lacks, c.host) + ".", text) << c.name;
        // A lack with a macOS version means that version is needed; a lack without one means the
        // processor.
        EXPECT_EQ(lacks->macos.has_value(), text != OTHER_PROCESSOR) << c.name;
      }
    }
  }
  // An Info.plist it cannot read is refused before the program is looked at, and so is one that
  // names no program.
  EXPECT_EQ(judge_app("bplist00", universal, APPLE_SILICON).error().text, UNREADABLE);
  // The program and the host would suit each other here, so the refusal comes from the plist
  // alone, and there is nothing this Mac could gain that would change it.
  EXPECT_FALSE(judge_app("bplist00", universal, APPLE_SILICON).error().lacks);
  EXPECT_EQ(judge_app(plist_of(minimum_entry("12.0")), universal, APPLE_SILICON).error().text,
            "its Info.plist names no program.");
  EXPECT_FALSE(judge_app(plist_of(minimum_entry("12.0")), universal, APPLE_SILICON).error().lacks);
}

// The files of an app laid out in a temporary folder, read from the disk.
struct AppOnDisk : ::testing::Test {
  // The paths below are built from one another as the members are initialised, in the order they
  // are declared: the folder first, then the app, then its files. Reordering them would build a
  // path from a member that does not exist yet.
  test::TempDir temp;
  fs::path app = temp / "QOR Varnholt.app";
  fs::path plist = app / "Contents" / "Info.plist";
  fs::path program = app / "Contents" / "MacOS" / "qor-varnholt";

  // Lays out an app that runs on both kinds of Mac from 12.0 on, so whatever a test then changes
  // is the only reason for a refusal. The loops below call it again for each case and must remove
  // the app first, because the plain copy_file fails when the program is already there.
  void SetUp() override {
    test::write(plist, app_info_plist("12.0"));
    fs::create_directories(program.parent_path());
    fs::copy_file(test::universal_program({"aarch64-macos.12.0", "x86_64-macos.12.0"}), program);
  }

  // By default the Mac is one the untouched app runs on, which makes "" the starting point. Both
  // files are read afresh from the disk at each call, so a test can change one and ask again.
  std::string verdict(const HostFacts& host = APPLE_SILICON) {
    auto judged = check_app_runs_here(app, host);
    return judged ? "" : judged.error().text;
  }

  // Puts a zig-linked program for `target` at Contents/MacOS/`name`.
  void put_program(const std::string& name, const std::string& target) {
    // Overwriting is needed for the launcher's own name: SetUp has already put the universal
    // program there, and copy_file would otherwise throw.
    fs::copy_file(test::zig_program(target), program.parent_path() / name, fs::copy_options::overwrite_existing);
  }
};

// The program judged is the one the Info.plist names, and it must be the launcher's own, which
// the relaunch starts; Intel code on Apple silicon needs Rosetta.
TEST_F(AppOnDisk, TheProgramItsInfoPlistNamesIsJudged) {
  struct Case {
    const char* name;
    std::function<void(AppOnDisk&)> set_up;
    HostFacts host;
    std::string verdict;
  };
  const Case cases[] = {
      {"the launcher's own, universal", [](AppOnDisk&) {}, APPLE_SILICON_WITHOUT_ROSETTA, ""},
      {"another program named, which would run",
       [](AppOnDisk& a) {
         // The named program really is there and fits this Mac, so only its name can be what
         // refuses the app.
         a.put_program("qor-varnholt-arm64", "aarch64-macos.12.0");
         test::write(a.plist, plist_of(program_entry("qor-varnholt-arm64") + minimum_entry("12.0")));
       },
       APPLE_SILICON, ANOTHER_PROGRAM},
      {"another program named, the launcher's own for Intel only",
       [](AppOnDisk& a) {
         // The launcher's own program becomes one this Mac cannot run without Rosetta. Were it
         // judged, the verdict would be about the processor; getting the one about the name shows
         // that the name is settled first.
         a.put_program("qor-varnholt", "x86_64-macos.12.0");
         a.put_program("qor-varnholt-arm64", "aarch64-macos.12.0");
         test::write(a.plist, plist_of(program_entry("qor-varnholt-arm64") + minimum_entry("12.0")));
       },
       APPLE_SILICON_WITHOUT_ROSETTA, ANOTHER_PROGRAM},
      {"a path named as the program",
       [](AppOnDisk& a) { test::write(a.plist, plist_of(program_entry("../MacOS/qor-varnholt"))); }, APPLE_SILICON,
       ANOTHER_PROGRAM},
      {"no program named", [](AppOnDisk& a) { test::write(a.plist, plist_of(minimum_entry("12.0"))); }, APPLE_SILICON,
       "its Info.plist names no program."},
      {"Intel only on Apple silicon with Rosetta",
       [](AppOnDisk& a) { a.put_program("qor-varnholt", "x86_64-macos.12.0"); }, APPLE_SILICON, ""},
      {"Intel only on Apple silicon without Rosetta",
       [](AppOnDisk& a) { a.put_program("qor-varnholt", "x86_64-macos.12.0"); }, APPLE_SILICON_WITHOUT_ROSETTA,
       OTHER_PROCESSOR},
      {"arm64's minimum above the app's",
       [](AppOnDisk& a) {
         test::write(a.plist,
                     launcher_plist(minimum_entry("12.0") + by_processor_entry(processor_minimum("arm64", "99.0"))));
       },
       APPLE_SILICON, "it needs macOS 99.0; this Mac has 14.5."},
      {"Intel's minimum above the app's, through Rosetta",
       [](AppOnDisk& a) {
         // Only Intel code is left, so it is what runs through Rosetta and its minimum counts:
         // 14.6, one step above this Mac's 14.5. With the universal program the arm64 code would
         // run and this minimum would be passed over.
         a.put_program("qor-varnholt", "x86_64-macos.12.0");
         test::write(a.plist,
                     launcher_plist(minimum_entry("12.0") + by_processor_entry(processor_minimum("x86_64", "14.6"))));
       },
       APPLE_SILICON, "it needs macOS 14.6; this Mac has 14.5."},
      {"Intel's minimum below the app's",
       [](AppOnDisk& a) {
         // The lower minimum for Intel must not bring the app's down: the higher of 15.2 and 12.0
         // is 15.2, which a Mac on 15.1 does not meet.
         test::write(a.plist,
                     launcher_plist(minimum_entry("15.2") + by_processor_entry(processor_minimum("x86_64", "12.0"))));
       },
       INTEL_MAC, "it needs macOS 15.2; this Mac has 15.1."},
  };
  for (const Case& c : cases) {
    // Clears away what the previous case left, including programs under other names, and lets
    // SetUp copy the program again.
    fs::remove_all(app);
    SetUp();
    c.set_up(*this);
    EXPECT_EQ(verdict(c.host), c.verdict) << c.name;
  }
}

TEST_F(AppOnDisk, ReadsBothFiles) {
  EXPECT_EQ(verdict(), "");
  test::write(plist, app_info_plist("99.0"));
  EXPECT_EQ(verdict(), "it needs macOS 99.0; this Mac has 14.5.");
  // Back to a minimum this Mac meets, so that the next refusal can only come from the program.
  test::write(plist, app_info_plist("12.0"));
  fs::remove(program);
  fs::copy_file(test::zig_program("aarch64-linux"), program);
  EXPECT_EQ(verdict(), OTHER_PROCESSOR);
}

TEST_F(AppOnDisk, AProgramIsReadOnlyAsFarAsItsHeader) {
  // A program of many MiB: only its header is read, and it is judged by it.
  fs::remove(program);
  fs::copy_file(test::zig_program("aarch64-macos.12.0"), program);
  // Grows the copy in the temporary folder to 64 MiB (64 << 20 is 67,108,864 bytes), the added
  // part reading as zeros; the linked program it was copied from is not touched. The Info.plist
  // has a size limit, but a program must not be refused for its size.
  fs::resize_file(program, 64 << 20);
  EXPECT_EQ(verdict(), "");
}

// Anything but a regular file of fitting size is refused with a plain reason, and promptly:
// opening a FIFO for reading normally waits until someone opens it for writing, which here would
// never happen.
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
         // The file has to go first, since a folder cannot be made where a file of that name
         // stands.
         fs::remove(a.plist);
         fs::create_directories(a.plist);
       },
       UNREADABLE},
      {"an Info.plist that is a FIFO without a writer",
       [](AppOnDisk& a) {
         fs::remove(a.plist);
         // The mode lets the owner read and write, so a refusal is not down to permissions. A
         // failed assertion leaves only this lambda; the case itself still goes on to its verdict.
         ASSERT_EQ(::mkfifo(a.plist.c_str(), 0600), 0);
       },
       UNREADABLE},
      {"a program that is a FIFO without a writer",
       [](AppOnDisk& a) {
         // The Info.plist stays good in this case and the next, so the check gets as far as the
         // program and the verdict speaks of that file instead.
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
                // The files were laid out before the child starts, which only reads them. Its
                // verdict is handed back as text and compared outside the child.
                return verdict();
              }),
              c.verdict)
        << c.name;
  }
}

// Lets the update checks run on a Linux machine in place of a Mac: it reports 12.0, so an app
// asking for 12.0 passes and one asking for more is refused, and it takes ELF programs as its own.
TEST(ThisHost, LinuxCountsAsTheOldestMacOSOfARelease) {
  const HostFacts host = this_host();
  EXPECT_EQ(host.os_version, "12.0");
  EXPECT_EQ(host.format, ProgramFormat::elf);
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string_view machine = names.machine;
  // Linux calls 64-bit ARM "aarch64", which has to come out as the same processor as arm64 on a
  // Mac. A machine of another kind is reported as other, not forced into one of the two.
  EXPECT_EQ(host.processor, machine == "x86_64"    ? Processor::x86_64
                            : machine == "aarch64" ? Processor::arm64
                                                   : Processor::other);
  // This very test program runs here.
  EXPECT_TRUE(judge_app(launcher_plist(""), first_bytes("/proc/self/exe"), host)) << "the test program is judged unfit";
}

// Linux has no Rosetta; the environment stands in for a Mac where it is installed, or is not.
TEST(ThisHost, RosettaAsTheEnvironmentSays) {
  // Only the exact value "1" means Rosetta is there. Unset, empty, "0" and even "yes" all mean it
  // is not.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const auto& [value, rosetta] : cases) {
    // Each case runs in a child because setting a variable changes the whole process: done here,
    // it would carry over into the next case and into other tests.
    EXPECT_EQ(test::run_in_child([&] {
                // An unset variable is a case of its own and has to be removed outright, since the
                // test may itself have been started with it set.
                if (value) {
                  ::setenv("QOR_ROSETTA", value->c_str(), 1);
                } else {
                  ::unsetenv("QOR_ROSETTA");
                }
                // Asked only after the environment is in place. The version goes into the answer
                // as well, to show that the variable changes nothing but Rosetta.
                const HostFacts host = this_host();
                return std::string(host.translates_intel ? "Rosetta" : "none") + " " + host.os_version;
              }),
              std::string(rosetta ? "Rosetta" : "none") + " 12.0")
        << value.value_or("unset");
  }
}

}  // namespace
}  // namespace qor
