/*
 * Pins down how settings become text and come back: the exact JSON that settings_text writes,
 * which texts parse_settings accepts or rejects whole, and how loading and saving treat
 * settings.json on disk. Expected values start from the defaults and change just the fields a case
 * is about, so the tests also hold that members left out of a text keep their defaults. The saving
 * tests compare the file with settings_text, and so rest on the byte-exact format that the first
 * tests establish.
 */
#include "core/constants.hpp"
#include "core/settings.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

// Edits a copy of the defaults in place and returns it. The callable must take its Settings by
// reference; by value its edits would be lost and the case would expect plain defaults.
Settings with(auto change) {
  Settings s = default_settings();
  change(s);
  return s;
}

// The server comes from default_server(), so this text follows a change of the default address.
// The version is literal text and must agree with the one DefaultsAreWrittenExactly puts into its
// settings.
const std::string DEFAULT_TEXT = std::string(
                                     "{\n"
                                     "  \"picture\": \"Sharp\",\n"
                                     "  \"fullscreen\": true,\n"
                                     "  \"server\": \"") +
                                 default_server() +
                                 "\",\n"
                                 "  \"installed\": {},\n"
                                 "  \"dos_version\": \"\",\n"
                                 "  \"launcher_version\": \"0.2.2\"\n"
                                 "}";

TEST(SettingsText, DefaultsAreWrittenExactly) {
  Settings s = default_settings();
  // The defaults leave launcher_version empty, as the expected text of the next test shows, so it
  // is filled in here to match DEFAULT_TEXT.
  s.launcher_version = "0.2.2";
  EXPECT_EQ(settings_text(s), DEFAULT_TEXT);
  EXPECT_NE(settings_text(s).back(), '\n');
}

TEST(SettingsText, InstalledRowsAreOrderedByNameAndIndented) {
  Settings s = default_settings();
  // The names go in out of order on purpose. QOR.COM is expected before QORSETUP.COM because they
  // first differ at the fourth character, where '.' (0x2E) sorts below 'S' (0x53).
  s.installed["QORSETUP.COM"] = "bbb";
  s.installed["QOR.COM"] = "aaa";
  s.installed["HALL.DAX"] = "ccc";
  s.picture = Picture::PixelPerfect;
  s.fullscreen = false;
  s.dos_version = "1.5.0-0fd5254";
  EXPECT_EQ(settings_text(s), std::string("{\n"
                                          "  \"picture\": \"PixelPerfect\",\n"
                                          "  \"fullscreen\": false,\n"
                                          "  \"server\": \"") +
                                  default_server() +
                                  "\",\n"
                                  "  \"installed\": {\n"
                                  "    \"HALL.DAX\": \"ccc\",\n"
                                  "    \"QOR.COM\": \"aaa\",\n"
                                  "    \"QORSETUP.COM\": \"bbb\"\n"
                                  "  },\n"
                                  "  \"dos_version\": \"1.5.0-0fd5254\",\n"
                                  "  \"launcher_version\": \"\"\n"
                                  "}");
}

TEST(SettingsText, EscapesOnlyWhatJsonRequires) {
  Settings s = default_settings();
  // The explicit length counts the bytes after C++ escapes are resolved: 13 up to and including
  // the slash, then two for the UTF-8 letter. A change to the literal needs a new count.
  s.dos_version = std::string("a\"b\\c\b\f\n\r\t\x01\x1f/\xC3\xA9", 15);
  std::string text = settings_text(s);
  EXPECT_NE(text.find(R"("dos_version": "a\"b\\c\b\f\n\r\t\u0001\u001f/)"
                      "\xC3\xA9\""),
            std::string::npos)
      << text;
  // Reading the text back must undo each escape, which the search above cannot show.
  EXPECT_EQ(parse_settings(text), s);
}

struct LoadCase {
  const char* name;
  // A std::string and not a C string, because some rows hold NUL bytes that would otherwise end
  // the text early.
  std::string text;
  std::optional<Settings> expected;  // nothing: rejected whole
};

// One bad member drops the whole text, including good members before it, as the row with "kept?"
// shows. Repeated names depend on the place: at the top level they reject the text even when the
// name is unknown, inside "installed" the later value wins, and inside the value of an unknown
// member they are let through.
std::vector<LoadCase> load_cases() {
  const Settings d = default_settings();
  // Rows with a raw NUL pass their length by hand. The object {"server": "kept:1"} is 20 bytes, so
  // 21 takes in the NUL after it and 25 also the word "more"; without the length the text would
  // stop at the NUL and look valid.
  return {
      {"only server", R"({"server": "h:1"})", with([](Settings& s) { s.server = "h:1"; })},
      {"everything",
       R"({"picture":"Crt","fullscreen":false,"server":"x","installed":{"B":"2","A":"1"},"dos_version":"1.6","launcher_version":"0.3.0"})",
       with([](Settings& s) {
         s.picture = Picture::Crt;
         s.fullscreen = false;
         s.server = "x";
         s.installed = {{"A", "1"}, {"B", "2"}};
         s.dos_version = "1.6";
         s.launcher_version = "0.3.0";
       })},
      {"white space around tokens", " \t\r\n{ \"fullscreen\" :\tfalse } \n",
       with([](Settings& s) { s.fullscreen = false; })},
      {"unknown member of any shape", R"({"extra": [1, 2.5, {"x": null, "x": [true]}], "server": "k"})",
       with([](Settings& s) { s.server = "k"; })},
      {"repeated name inside installed keeps the later", R"({"installed": {"Q": "1", "Q": "2"}})",
       with([](Settings& s) { s.installed = {{"Q", "2"}}; })},
      {"escaped key matches", R"({"serv\u0065r": "e"})", with([](Settings& s) { s.server = "e"; })},
      {"array form, short", R"(["PixelPerfect", false])", with([](Settings& s) {
         // The array form assigns by position, in the order in which settings_text writes the
         // members; a short array leaves the remaining fields at their defaults.
         s.picture = Picture::PixelPerfect;
         s.fullscreen = false;
       })},
      {"array form, full", R"(["Crt", true, "s", {"A": "1"}, "v", "l"])", with([](Settings& s) {
         // The array's second value, true, is already the default for fullscreen, so it needs no
         // assignment here.
         s.picture = Picture::Crt;
         s.server = "s";
         s.installed = {{"A", "1"}};
         s.dos_version = "v";
         s.launcher_version = "l";
       })},
      {"empty object", "{}", d},
      {"empty array", "[]", d},
      {"fullscreen as a string", R"({"server": "kept?", "fullscreen": "false"})", std::nullopt},
      {"picture in lower case", R"({"picture": "crt"})", std::nullopt},
      {"server twice", R"({"server": "a", "server": "b"})", std::nullopt},
      {"unknown key twice", R"({"x": 1, "x": 2})", std::nullopt},
      {"null server", R"({"server": null})", std::nullopt},
      {"number for a text", R"({"dos_version": 1})", std::nullopt},
      {"installed value not a string", R"({"installed": {"A": 1}})", std::nullopt},
      {"installed value an object", R"({"installed": {"A": {}}})", std::nullopt},
      {"installed as an array", R"({"installed": []})", std::nullopt},
      {"server as an object", R"({"server": {}})", std::nullopt},
      {"trailing text", R"({"server": "a"} x)", std::nullopt},
      {"two documents", R"({} {})", std::nullopt},
      {"syntax error", R"({"server": "a",})", std::nullopt},
      {"truncated", R"({"server": "a")", std::nullopt},
      {"a bare string", R"("Sharp")", std::nullopt},
      {"a number", "1", std::nullopt},
      {"empty file", "", std::nullopt},
      {"invalid UTF-8 in a string", "{\"server\": \"\xff\"}", std::nullopt},
      {"invalid UTF-8 in an unknown member", "{\"x\": \"\xc3\"}", std::nullopt},
      {"byte order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"seventh array value", R"(["Sharp", true, "s", {}, "v", "l", 1])", std::nullopt},
      {"seventh array value, a container", R"(["Sharp", true, "s", {}, "v", "l", []])", std::nullopt},
      // Of a type the sixth field (or the table) would take: only its position rejects it.
      {"seventh array value, a string", R"(["Sharp", true, "s", {}, "v", "l", "m"])", std::nullopt},
      {"seventh array value, an object", R"(["Sharp", true, "s", {}, "v", "l", {}])", std::nullopt},
      {"array form with wrong type", R"([true])", std::nullopt},
      {"comment", "{/* c */}", std::nullopt},
      {"a NUL and more text after the value", std::string("{\"server\": \"kept:1\"}\0more", 25), std::nullopt},
      {"a NUL after the value", std::string("{\"server\": \"kept:1\"}\0", 21), std::nullopt},
      {"a raw NUL inside a string", std::string("{\"server\": \"a\0b\"}", 17), std::nullopt},
      {"an escaped NUL inside a string is a character", R"({"dos_version": "a\u0000b"})",
       with([](Settings& s) { s.dos_version = std::string("a\0b", 3); })},
      {"unknown members hold any valid number",
       R"({"a": 1e400, "b": -1e-400, "c": 123456789012345678901234567890, "d": -0, "e": 0.5E+3, "server": "n"})",
       with([](Settings& s) { s.server = "n"; })},
      {"numbers in an unknown array", R"({"a": [1e400, -0.0e-0, 2E5]})", d},
      {"a leading zero", R"({"a": 01})", std::nullopt},
      {"a point without digits", R"({"a": 1.})", std::nullopt},
      {"digits after a point only", R"({"a": .5})", std::nullopt},
      {"a plus sign", R"({"a": +1})", std::nullopt},
      {"a minus alone", R"({"a": -})", std::nullopt},
      {"an exponent without digits", R"({"a": 1e+})", std::nullopt},
      {"NaN", R"({"a": NaN})", std::nullopt},
      {"Infinity", R"({"a": Infinity})", std::nullopt},
      {"escapes, a surrogate pair among them", R"({"server": "\u00e9\ud83d\ude00\/"})",
       with([](Settings& s) { s.server = "\xC3\xA9\xF0\x9F\x98\x80/"; })},
      {"a lone low surrogate", R"({"server": "\udc00"})", std::nullopt},
      {"a high surrogate without its pair", R"({"server": "\ud83dx"})", std::nullopt},
      {"an unknown escape", R"({"server": "\x41"})", std::nullopt},
      {"a short unicode escape", R"({"server": "\u12"})", std::nullopt},
      {"a raw tab inside a string", "{\"server\": \"a\tb\"}", std::nullopt},
      {"a raw DEL inside a string is a character", "{\"launcher_version\": \"a\x7f\"}",
       with([](Settings& s) { s.launcher_version = "a\x7f"; })},
      // The server goes into the game's QOR.CFG as one line: no control character may split it.
      {"a server with line breaks", R"({"server": "evil:5000\r\nPORT=4\r\nCONNECT=DIRECT", "fullscreen": false})",
       std::nullopt},
      {"a server with an escaped NUL", R"({"server": "a\u0000b"})", std::nullopt},
      {"a server with a tab, which stays on its line", R"({"server": "host\t:5000"})",
       with([](Settings& s) { s.server = "host\t:5000"; })},
      {"a server with a raw DEL", "{\"server\": \"a\x7f\"}", std::nullopt},
      {"a server with a C1 control (NEL)", R"({"server": "a\u0085b"})", std::nullopt},
      {"a server with characters around the C1 controls", R"({"server": "\u00a0\u007e\u0100\u20ac:1"})",
       with([](Settings& s) { s.server = "\xC2\xA0~\xC4\x80\xE2\x82\xAC:1"; })},
      {"a server with a control character, array form", R"(["Sharp", true, "a\nb"])", std::nullopt},
      {"a form feed is not white space", "\f{}", std::nullopt},
      {"a no-break space is not white space", "{}\xC2\xA0", std::nullopt},
      {"a cut literal", R"({"a": tru})", std::nullopt},
      {"two values in a member", R"({"a": true false})", std::nullopt},
      {"a member without its colon", R"({"a" 1})", std::nullopt},
      {"members without a comma", R"({"a": 1 "b": 2})", std::nullopt},
      {"array values without a comma", R"({"a": [1 2]})", std::nullopt},
      {"a trailing comma in an array", R"({"a": [1,]})", std::nullopt},
      {"a key that is not a string", R"({a: 1})", std::nullopt},
      {"an unclosed string", R"({"server": "a)", std::nullopt},
      {"an unclosed array", R"({"a": [1)", std::nullopt},
  };
}

TEST(ParseSettings, TableOfFiles) {
  for (const auto& c : load_cases()) {
    // EXPECT rather than ASSERT lets the loop go on, so one run names each failing row.
    EXPECT_EQ(parse_settings(c.text), c.expected) << c.name;
  }
}

TEST(ParseSettings, HostileShapesGiveNothingWithoutCrashing) {
  // A parser that calls itself for each bracket could run out of stack on such input. These
  // brackets are never closed, so the text must be rejected, not crash the process.
  std::string deep(200000, '[');
  EXPECT_FALSE(parse_settings(deep).has_value());
  // The same danger with balanced brackets, 100000 deep: this is valid JSON under an unknown
  // member, so depth alone must not reject it, and the result is the defaults.
  std::string deep_valid = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(parse_settings(deep_valid), default_settings());
  // The 50 MiB string belongs to an unknown member, and the server comes after it, so the parser
  // has to get past the long value and still read what follows.
  std::string big = "{\"x\": \"" + std::string(50 * 1024 * 1024, 'a') + "\", \"server\": \"b\"}";
  EXPECT_EQ(parse_settings(big)->server, "b");
}

TEST(LoadSettings, MissingOrRejectedFileGivesDefaults) {
  test::TempDir dir;
  EXPECT_EQ(load_settings(dir.path()), default_settings());
  EXPECT_FALSE(read_settings_file(dir.path()).rejected) << "a missing file is no rejection";
  // The wrong type of "fullscreen" already rejects this text. The newline and the invalid byte
  // 0xFF at the end show that the rejected bytes are handed back unaltered, neither trimmed nor
  // repaired as UTF-8.
  const std::string typo = "{\"fullscreen\": \"false\", \"server\": \"lost\"}\n\xFF";
  test::write(dir / "settings.json", typo);
  EXPECT_EQ(load_settings(dir.path()), default_settings());
  EXPECT_EQ(read_settings_file(dir.path()).rejected, typo) << "a rejected file's bytes come along, as they are";
  // A valid file in the same place must come back without rejected bytes.
  test::write(dir / "settings.json", R"({"server": "kept"})");
  EXPECT_FALSE(read_settings_file(dir.path()).rejected);
  std::filesystem::create_directory(dir / "sub");
  // Here the folder itself does not exist either, which counts as a missing file and not as an
  // error.
  EXPECT_EQ(load_settings(dir / "sub" / "missing"), default_settings());
}

TEST(LoadSettings, AFileThatIsNoSettingsFileGivesDefaultsAtOnce) {
  test::TempDir dir;
  const Settings kept = with([](Settings& s) { s.server = "kept:1"; });
  const std::string kept_text = settings_text(kept);
  struct Case {
    const char* what;
    // The callable returns void, as the ASSERT_EQ in the FIFO row requires: a failed ASSERT leaves
    // its function with a bare return.
    std::function<void(const std::filesystem::path&)> make;
    Settings expected;
  } cases[] = {
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, default_settings()},
      {"a link to an endless device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       default_settings()},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, default_settings()},
      {"a valid file padded to 1 MiB",
       [&](const auto& p) { test::write(p, kept_text + std::string((1 << 20) - kept_text.size(), ' ')); }, kept},
      {"a valid file padded past 1 MiB",
       [&](const auto& p) { test::write(p, kept_text + std::string((1 << 20) - kept_text.size() + 1, ' ')); },
       default_settings()},
  };
  // The two padded rows differ by one byte: 1 << 20 is 1048576 bytes, which still loads, and
  // 1048577 gives the defaults. Trailing spaces are valid JSON white space, so size alone decides.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir data;
    c.make(data / "settings.json");
    // In a child with an alarm, so that an open that waits for a FIFO's writer fails in seconds.
    const std::string loaded = test::run_in_child([&] {
      ::alarm(10);
      const LoadedSettings loaded = read_settings_file(data.path());
      // The suffix makes the comparison below fail if bytes are reported as rejected. Unlike a
      // file with a typo, these cases must give the defaults with nothing to keep.
      return settings_text(loaded.settings) + (loaded.rejected ? " and bytes to keep" : "");
    });
    EXPECT_EQ(loaded, settings_text(c.expected));
  }
}

TEST(SaveSettings, RoundTripsAndReplacesWhole) {
  test::TempDir dir;
  Settings s = with([](Settings& x) {
    // The quote and the tab need escaping in the file, so an equal result after loading proves
    // that writer and reader agree on escapes. A tab is the one control character the load table
    // accepts in a server.
    x.server = "quote\" and\ttab";
    x.dos_version = "tab\t";
    x.installed = {{"QORSETUP.COM", "2"}, {"QOR.COM", "1"}};
  });
  ASSERT_TRUE(save_settings(dir.path(), s));
  EXPECT_EQ(test::slurp(dir / "settings.json"), settings_text(s));
  EXPECT_EQ(load_settings(dir.path()), s);
  // Nothing but the settings file is left behind in the data folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A file that already holds exactly these settings is left as it is (the same file, not a new
// one renamed over it); any other bytes, even the same settings written differently, are
// replaced by the settings' own text.
TEST(SaveSettings, WritesOnlyWhenTheBytesDiffer) {
  test::TempDir dir;
  const auto file = dir / "settings.json";
  // Tells whether the path still names the same file. A replacement written while the old file
  // exists cannot share its inode number, so a changed number means a new file was renamed into
  // place.
  auto inode = [&] {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  Settings s = with([](Settings& x) { x.server = "one:1"; });
  ASSERT_TRUE(save_settings(dir.path(), s));
  const auto first = inode();
  // Saving unchanged settings must report success although nothing is written.
  ASSERT_TRUE(save_settings(dir.path(), s));
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(test::slurp(file), settings_text(s));

  s.server = "two:2";
  ASSERT_TRUE(save_settings(dir.path(), s));
  EXPECT_NE(inode(), first);
  EXPECT_EQ(test::slurp(file), settings_text(s));

  // This parses to the same settings as s, since the members left out take their defaults.
  // Comparing parsed settings would therefore skip the write; comparing bytes does not.
  test::write(file, "{\"server\": \"two:2\"}");
  ASSERT_TRUE(save_settings(dir.path(), s));
  EXPECT_EQ(test::slurp(file), settings_text(s));
}

TEST(SaveSettings, FailedSaveKeepsTheOldFile) {
  test::TempDir dir;
  Settings old = with([](Settings& x) { x.server = "old:1"; });
  ASSERT_TRUE(save_settings(dir.path(), old));
  // A path whose parent is a file cannot take a temporary file, even for root.
  Settings changed = with([](Settings& x) { x.server = "new:2"; });
  // The settings file is passed as the data folder, so the target would be
  // settings.json/settings.json.
  EXPECT_FALSE(save_settings(dir / "settings.json", changed));
  // A folder standing where the settings file goes cannot be replaced by a rename either.
  test::TempDir other;
  // The child keeps the folder from being empty, so removing an empty folder could not clear the
  // way for the rename.
  std::filesystem::create_directories(other / "settings.json" / "inside");
  EXPECT_FALSE(save_settings(other.path(), changed));
  // The failed save into dir must have left its earlier file readable and unchanged.
  EXPECT_EQ(load_settings(dir.path()), old);
  // The one entry is the folder made above; a second would be a temporary file left behind by the
  // failed save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.path()), {}), 1);
}

}  // namespace
}  // namespace qor
