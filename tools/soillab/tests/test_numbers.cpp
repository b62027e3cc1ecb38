// Numbers as users write them: decimal only, with the range said when a
// count is out of it.
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "errors.h"
#include "numbers.h"

namespace soillab {
namespace {

struct Decimal {
  const char* text;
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
  for (const Decimal& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << "'" << c.text << "'";
  EXPECT_TRUE(std::signbit(*read_decimal("-1e-400")));
}

struct BadCount {
  const char* text;
  const char* message;
};

TEST(Numbers, CountsSayTheirRange) {
  EXPECT_EQ(parse_count("010", "--n", 1, 100), 10);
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
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

} // namespace
} // namespace soillab
