#include "platform/environment.hpp"
#include "platform/numbers.hpp"
#include "platform/owned_fd.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

namespace qor {
namespace {

TEST(HexText, WritesEveryByteAsTwoLowerCaseDigits) {
  const std::array<unsigned char, 6> bytes = {0x00, 0x01, 0x0f, 0x10, 0xab, 0xff};
  EXPECT_EQ(hex_text(bytes), "00010f10abff");
  EXPECT_EQ(hex_text({}), "");
}

TEST(ParseDecimal, TakesPlainDigitsUpToTheLargestValue) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"+42", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(EnvironmentVariable, TellsAnEmptyValueFromAnUnsetOne) {
  ::setenv("QOR_TEST_VARIABLE", "", 1);
  EXPECT_EQ(environment_variable("QOR_TEST_VARIABLE"), std::optional<std::string>(""));
  ::setenv("QOR_TEST_VARIABLE", "value", 1);
  EXPECT_EQ(environment_variable("QOR_TEST_VARIABLE"), std::optional<std::string>("value"));
  ::unsetenv("QOR_TEST_VARIABLE");
  EXPECT_EQ(environment_variable("QOR_TEST_VARIABLE"), std::nullopt);
}

TEST(OwnedFd, ClosesItsDescriptorOnceAtTheEndOfItsScope) {
  int fd = -1;
  {
    OwnedFd owned(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(owned.valid());
    fd = owned.get();
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);

  OwnedFd closed_early(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(closed_early.close_now(), 0);
  EXPECT_FALSE(closed_early.valid());
}

}  // namespace
}  // namespace qor
