// Numbers as users write them: decimal only, with the range said when a
// count is out of it.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/numbers.h"

namespace soillab {
namespace {

// Runs text and doubles through read_decimal, append_shortest, append_integer and parse_count and
// compares the results with literal expectations. Most checks are rows of a local array walked by
// a loop, so another form is covered by adding a row. The writer and the reader are tied together:
// what append_shortest writes goes back through read_decimal and must give the same bits.
struct Decimal {
  const char* text;
  // Empty means the text must be refused, which differs from 0.0: "1e-400" reads as zero, "" reads
  // as nothing.
  std::optional<double> value;
};

TEST(Numbers, DecimalFormsOnly) {
  const Decimal cases[] = {
      {"010", 10.0},
      {"1e3", 1000.0},
      {" .5 ", 0.5},
      {"5.", 5.0},
      {"+2", 2.0},
      {"-2.5E+4", -25000.0},
      // Too small for a double: rounded to zero as strtod rounds it, not refused.
      {"1e-400", 0.0},
      {"4.9e-324", 4.9e-324},
      {"0x10", std::nullopt},
      {"0x3e8", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"", std::nullopt},
      {"1e", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"1 2", std::nullopt},
  };
  // Optionals compare equal when both are empty or both hold equal doubles, so one check covers
  // refusals and values, with no tolerance.
  for (const Decimal& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << "'" << c.text << "'";
  // The sign needs a check of its own, because -0.0 == 0.0 holds.
  EXPECT_TRUE(std::signbit(*read_decimal("-1e-400")));
}

struct Written {
  double value;
  const char* text;
};

// The CSV's form of a real: the fewest digits that read back as the same
// double, through the reader of every input.
TEST(Numbers, ShortestTextReadsBackTheSameDouble) {
  // The smallest subnormal is about 4.94e-324, yet "5e-324" is enough: no other double lies nearer
  // to that text.
  const double tiny = std::numeric_limits<double>::denorm_min(), largest = std::numeric_limits<double>::max();
  const Written cases[] = {
      {0.8, "0.8"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-58.660254037844386, "-58.66025403784439"},
      {100.0, "100"},
      {1e-7, "1e-07"},
      {0.0006000000000000001, "0.0006000000000000001"},
      {-0.0, "-0"},
      {tiny, "5e-324"},
      {largest, "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
  };
  for (const Written& c : cases) {
    std::string text;
    append_shortest(text, c.value);
    EXPECT_EQ(text, c.text);
    const std::optional<double> back = read_decimal(text);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(back) << text;
    // Bytes are compared because == would let "-0" come back as 0.0.
    EXPECT_EQ(std::memcmp(&*back, &c.value, sizeof c.value), 0) << text;
  }
  // Non-finite values as printf writes them.
  for (const Written& c : {Written{std::numeric_limits<double>::infinity(), "inf"},
                           Written{-std::numeric_limits<double>::infinity(), "-inf"},
                           Written{std::numeric_limits<double>::quiet_NaN(), "nan"}}) {
    // Text already in the string must survive: the writer appends and does not replace.
    std::string text = "x,";
    append_shortest(text, c.value);
    EXPECT_EQ(text, std::string("x,") + c.text);
  }
  std::string whole;
  // Too large for 32 bits, so a narrowing on the way would change the digits.
  append_integer(whole, -1234567890123LL);
  EXPECT_EQ(whole, "-1234567890123");
}

struct BadCount {
  const char* text;
  const char* message;
};

TEST(Numbers, CountsSayTheirRange) {
  // A leading zero does not mean octal: "010" is ten, not eight.
  EXPECT_EQ(parse_count("010", "--n", 1, 100), 10);
  // The upper bound itself is accepted.
  EXPECT_EQ(parse_count("1e2", "--n", 1, 100), 100);
  const BadCount cases[] = {
      {"0x10", "--n: '0x10' is not a whole number from 1 to 100"},
      {"2.5", "--n: '2.5' is not a whole number from 1 to 100"},
      {"0", "--n must be at least 1 (got 0)"},
      {"1e12", "--n must be at most 100 (got 1e12)"},
      {"1e400", "--n must be at most 100 (got 1e400)"},
      {"-1e400", "--n must be at least 1 (got -1e400)"},
  };
  for (const BadCount& c : cases) {
    try {
      parse_count(c.text, "--n", 1, 100);
      // Reached when parse_count returns instead of throwing; the failure is not fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

} // namespace
} // namespace soillab
