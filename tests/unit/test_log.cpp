// The diagnostic log: field formats, the exact bytes of every line layout,
// the unit switch, the naming of the log file and the stop path. Each test
// runs in its own process with a fresh temporary directory, so the log's
// process-wide state starts closed.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <atomic>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "usrlib.h"

namespace {

namespace fs = std::filesystem;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns a path into the form openlog takes, one int per character. Going through unsigned char
// keeps bytes from 0x80 up positive instead of sign-extended. A nonzero add fills the bits above
// the low byte: with 0x4100, '/' (0x2F) becomes 0x412F, whose low byte is still 0x2F.
std::vector<int> dir_codes(const std::string& text, int add = 0) {
  std::vector<int> codes;
  for (const char c : text) codes.push_back(static_cast<unsigned char>(c) + add);
  return codes;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened also reads as "",
// so comparing with "" says nothing about whether the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at '\n' and keeps empty lines: "a\n\nb\n" gives "a", "", "b", and an empty text gives no
// lines. An unterminated last line gets a visible marker, so a missing newline fails the
// comparison instead of passing unnoticed.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start) + "<no newline>");
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Gives each test its own directory and opens the log there through the same int-per-character
// call the host uses. Nothing here closes the log, so a test that needs a closed one relies on
// running in its own process.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // create_directories accepts a directory that already exists, so the two random numbers are
    // what keeps tests running side by side out of each other's files.
    dir_ = fs::temp_directory_path() / ("soillog_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    fs::create_directories(dir_);
    // The separator has to be part of the text, because the log name is made by appending "korbex"
    // directly to it.
    prefix_ = dir_.string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    fs::remove_all(dir_, ec);
  }

  void open(const std::string& outdir) {
    const std::vector<int> codes = dir_codes(outdir);
    const int len = static_cast<int>(codes.size());
    soil::openlog(codes.data(), len);
  }
  void open() { open(prefix_); }

  // Whole log after a flush.
  std::string contents() {
    // Lines wait in the log's buffer while read_file opens the file separately, so without this
    // flush the newest lines would be absent.
    soil::flush_log();
    return read_file(std::string(soil::log_file_name()));
  }
  std::vector<std::string> lines() { return split_lines(contents()); }

  fs::path dir_;
  std::string prefix_; // directory with its separator, as the host passes it
};

// ---- Field formats --------------------------------------------------------

std::string e_field(double v, int w, int d) {
  // The buffer has exactly w characters and no room for a terminator. Prefilling it with '?'
  // exposes a column the formatter leaves unwritten, which blanks would hide.
  std::string s(static_cast<std::size_t>(w), '?');
  soil::format_e_field(v, w, d, s.data());
  return s;
}
std::string f_field(double v, int w, int d) {
  std::string s(static_cast<std::size_t>(w), '?');
  soil::format_f_field(v, w, d, s.data());
  return s;
}
std::string i_field(int v, int w) {
  std::string s(static_cast<std::size_t>(w), '?');
  soil::format_i_field(v, w, s.data());
  return s;
}

TEST(EField, E10_3) {
  struct Case {
    double value;
    const char* text;
  };
  // The finite values fill the width exactly: sign, digit, point, three decimals and four exponent
  // columns, 1 + 1 + 1 + 3 + 4 = 10. A three-digit exponent therefore fits only by giving up the
  // 'E'.
  const Case cases[] = {
      {1000, " 1.000E+03"},
      {-123400, "-1.234E+05"},
      {0.0, " 0.000E+00"},
      {-0.0, " 0.000E+00"}, // -0.0 written as zero
      {0.25, " 2.500E-01"},
      {-1.23449, "-1.234E+00"}, // rounded to four significant digits
      {-1.23451, "-1.235E+00"},
      {9.9996, " 1.000E+01"}, // rounding carries into the exponent
      {1e99, " 1.000E+99"},
      {1e100, " 1.000+100"}, // three exponent digits take the 'E' column
      {-1.234e-105, "-1.234-105"},
      {1e-99, " 1.000E-99"},
      {9.9999e-100, " 1.000E-99"},
      {1e-100, " 1.000-100"},
      {4.9406564584124654e-324, " 4.941-324"}, // smallest subnormal
      {1.7976931348623157e308, " 1.798+308"},
      {kNaN, "       NaN"},
      {kInf, "  Infinity"},
      {-kInf, " -Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(e_field(c.value, 10, 3), c.text) << c.value;
}

TEST(EField, OtherWidths) {
  EXPECT_EQ(e_field(-123457, 12, 5), "-1.23457E+05");
  EXPECT_EQ(e_field(2.5, 12, 5), " 2.50000E+00");
  EXPECT_EQ(e_field(2.5, 14, 3), "     2.500E+00"); // right-aligned
  // "2.500E+00" has nine characters and would fit, but the sign column is reserved even for a
  // positive value, so five decimals aside, width d + 7 = 10 is the least for d = 3.
  EXPECT_EQ(e_field(2.5, 9, 3), "*********");       // no room for sign, digits and exponent
  // "-Infinity" needs nine columns, so at eight it turns into asterisks just as a number would.
  EXPECT_EQ(e_field(-kInf, 8, 1), "********");
  EXPECT_EQ(e_field(kNaN, 3, 1), "NaN");
}

TEST(FField, Cases) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  };
  // Asterisks depend on the rounded text: 12345.678 with two decimals needs the eight columns of
  // "12345.68", and -999.5 just fills six but not five. "Infinity" needs eight columns. A negative
  // zero loses its sign.
  const Case cases[] = {
      {1.5, 8, 3, "   1.500"},     {-2.25, 6, 2, " -2.25"},      {-0.0, 8, 3, "   0.000"},     {0.0004, 6, 3, " 0.000"},
      {0.0005, 6, 3, " 0.001"}, // 0.0005 is just above in binary
      {12345.678, 6, 2, "******"}, {-999.5, 6, 1, "-999.5"},     {-999.5, 5, 1, "*****"},      {kNaN, 8, 3, "     NaN"},
      {kInf, 6, 2, "******"},      {-kInf, 10, 2, " -Infinity"}, {1e300, 10, 2, "**********"},
  };
  for (const Case& c : cases) EXPECT_EQ(f_field(c.value, c.width, c.decimals), c.text) << c.value;
}

TEST(IField, WidthFour) {
  struct Case {
    int value;
    const char* text;
  };
  // The sign counts towards the width, so the range that fits is lopsided: -999 to 9999.
  const Case cases[] = {{0, "   0"}, {7, "   7"}, {9999, "9999"}, {-999, "-999"}, {-1000, "****"}, {12345, "****"}};
  for (const Case& c : cases) EXPECT_EQ(i_field(c.value, 4), c.text) << c.value;
}

// ---- Line layouts -----------------------------------------------------------

TEST_F(LogTest, LayoutOneExample) {
  open();
  const double props[6] = {1000, 0.25, 0.5, 0.2, 10, 0};
  soil::wrivec(1, "Props", props, 6);
  // Label in columns 1-5, values at 9-18, 20-29, 31-40, 43-52, 54-63, 65-74.
  const std::string expected = "Props    1.000E+03  2.500E-01  5.000E-01   2.000E-01  1.000E+01  0.000E+00";
  // Checks the hand-typed literal before it is used as the reference: eight label columns, six
  // fields of ten, four single gaps and one double gap after the third value, 8 + 60 + 4 + 2 = 74.
  ASSERT_EQ(expected.size(), 74u);
  EXPECT_EQ(contents(), expected + "\n");
}

TEST_F(LogTest, HundredValuesGiveSeventeenLines) {
  open();
  double v[100];
  // Distinct values make a skipped, repeated or misplaced element visible in the text.
  for (int i = 0; i < 100; ++i) v[i] = i + 1;
  soil::wrivec(1, "Props", v, 100);
  const std::vector<std::string> l = lines();
  // Six values go on a line: 100 = 16 * 6 + 4, so sixteen full lines and one with four values.
  ASSERT_EQ(l.size(), 17u);
  EXPECT_EQ(l[0], "Props    1.000E+00  2.000E+00  3.000E+00   4.000E+00  5.000E+00  6.000E+00");
  EXPECT_EQ(l[1], "         7.000E+00  8.000E+00  9.000E+00   1.000E+01  1.100E+01  1.200E+01");
  for (int k = 1; k < 16; ++k) EXPECT_EQ(l[k].size(), 74u) << k;
  // The last line ends after its fourth value: no trailing blanks.
  EXPECT_EQ(l[16], "         9.700E+01  9.800E+01  9.900E+01   1.000E+02");
}

TEST_F(LogTest, WrivecLabelLengths) {
  open();
  const double v[7] = {-1, 2, -3, 4, -5, 6, -7};
  struct Case {
    std::string label;
    int n;
  };
  // Short: up to six characters without trailing blanks.
  const Case cases[] = {{"Sig", 1}, {"abcdef", 2},  {"abcde   ", 1}, {"abcdefg", 7},
                        {"Sig", 0}, {"abcde  ", 0}, {"abcdefg", 0},  {"abcdefg", -1}};
  // All calls append to one log, so the expected list is their output in order: 1, 1, 1, 3, 1, 1,
  // 2 and 2 lines. The length that decides between short and long ignores trailing blanks, which
  // is why "abcde   " with its eight characters is still short.
  for (const Case& c : cases) soil::wrivec(1, c.label, v, c.n);
  const std::vector<std::string> expected = {
      "Sig     -1.000E+00",
      "abcdef  -1.000E+00  2.000E+00",
      "abcde   -1.000E+00", // values overwrite the label's blanks from column 9
      " abcdefg",           // long label: free-form line, then layout 2
      "  -1.000E+00  2.000E+00 -3.000E+00   4.000E+00 -5.000E+00  6.000E+00",
      "  -7.000E+00",
      "Sig",      // short label, no values
      "abcde  ",  // all its characters
      " abcdefg", // long label, no values: label line and one empty line
      "",
      " abcdefg",
      "",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(LogTest, WrimatRows) {
  open();
  double d66[36];
  // Element (i, j) sits at j * 6 + i, column by column. This matrix is symmetric, so it shows the
  // row numbering and the gaps; the order of rows and columns is settled by the next test.
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) d66[j * 6 + i] = (i == j) ? 2000.0 : (i < 3 && j < 3 ? 500.0 : 0.0);
  soil::wrimat(1, "D66", d66, 6, 6, 6);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], " D66");
  EXPECT_EQ(l[1], "   1     2.000E+03  5.000E+02  5.000E+02   0.000E+00  0.000E+00  0.000E+00");
  EXPECT_EQ(l[4], "   4     0.000E+00  0.000E+00  0.000E+00   2.000E+03  0.000E+00  0.000E+00");
  EXPECT_EQ(l[6], "   6     0.000E+00  0.000E+00  0.000E+00   0.000E+00  0.000E+00  2.000E+03");
}

TEST_F(LogTest, WrimatLeadingDimensionContinuationAndEmptyRanges) {
  open();
  // 2 x 7 block of a matrix with ld = 3: element (i, j) = 10 i + j; row 3 unused.
  double m[21];
  // The NaN row between the used parts of the columns reveals a wrong stride. Row 2, column 4 is
  // at 3 * 3 + 1 = 10 and holds 24; stepping by the two printed rows instead of ld would land on
  // index 7, which holds 23.
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 3; ++i) m[j * 3 + i] = (i == 2) ? kNaN : 10.0 * (i + 1) + (j + 1);
  soil::wrimat(1, "M", m, 3, 2, 7);
  // The two empty ranges differ: without rows the label stands alone, while without columns each
  // row still writes its number, with no blanks after it.
  soil::wrimat(1, "none", m, 3, 0, 7);
  soil::wrimat(1, "nocols", m, 3, 2, 0);
  const std::vector<std::string> expected = {
      " M",
      "   1     1.100E+01  1.200E+01  1.300E+01   1.400E+01  1.500E+01  1.600E+01",
      "         1.700E+01",
      "   2     2.100E+01  2.200E+01  2.300E+01   2.400E+01  2.500E+01  2.600E+01",
      "         2.700E+01",
      " none",
      " nocols",
      "   1",
      "   2",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(LogTest, WriivcTenIntegersPerLine) {
  open();
  // Twelve values split into ten and two. -1000 and 12345 both exceed four columns, and since
  // neighbouring fields have no gap, their asterisks run together as eight.
  const int v[12] = {1, -999, -1000, 12345, 9999, 6, 7, 8, 9, 10, 11, -12};
  soil::wriivc(1, "iArea", v, 12);
  // An empty vector still writes a line after its label, unlike wrimat with no rows.
  soil::wriivc(1, "empty", v, 0);
  const std::vector<std::string> expected = {
      " iArea",
      // 4-7, 8-11, 12-15, 16-19, 20-23, then 27-30 .. 43-46.
      "      1-999********9999      6   7   8   9  10",
      "     11 -12",
      " empty",
      "",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(LogTest, Wrivec5FiveRealsPerLine) {
  open();
  // Seven values split into five and two. Twelve columns with five decimals are filled exactly by
  // a finite value, so 1e100 again drops its 'E', and the non-finite words are right-aligned.
  const double v[7] = {-123457, 1, 0, 1e100, kNaN, -kInf, 0.5};
  soil::wrivec5(1, "Five", v, 7);
  // A negative count acts like zero: the label, then one empty line.
  soil::wrivec5(1, "empty", v, -1);
  const std::vector<std::string> expected = {
      " Five",
      // 2-13, 15-26, 28-39, 41-52, 54-65.
      " -1.23457E+05  1.00000E+00  0.00000E+00  1.00000+100          NaN",
      "    -Infinity  5.00000E-01",
      " empty",
      "",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(LogTest, FreeFormLines) {
  open();
  // Each item is preceded by one blank, whatever the item itself contains. The blank ending
  // "IDTask: " plus the separator therefore gives two blanks before the 3.
  soil::write_free_line({"IDTask: ", 3, " iStep,iTer", 4, 3});
  soil::write_free_line({"File 1 opened"});
  // Free-form reals follow other rules than the fixed fields: 1000.0 loses its point, 1e100 keeps
  // its 'e', and -0.0 keeps its sign, where format_e_field writes a plain zero.
  soil::write_free_line({"reals", 0.1, 1e100, -0.0, 1000.0, 2.5e-7, kNaN, kInf, -kInf});
  soil::wrival(1, "Phi ", 30.5);
  soil::wriivl(1, "iArea", -5);
  soil::write_log_line("  laid out by the caller  ");
  const std::vector<std::string> expected = {
      " IDTask:  3  iStep,iTer 4 3",
      " File 1 opened",
      " reals 0.1 1e+100 -0 1000 2.5e-07 NaN Infinity -Infinity",
      " Phi  30.5", // label with its trailing blank, then one separator
      " iArea -5",
      "  laid out by the caller  ",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(LogTest, LongLinesAreNotCut) {
  open();
  // Far beyond the 74 columns of the fixed layouts. The free-form line must come out with 1 + 1500
  // + 2 = 1503 characters.
  const std::string label(1500, 'x');
  soil::write_free_line({std::string_view(label), 1});
  soil::write_log_line(label);
  const std::vector<std::string> expected = {" " + label + " 1", label};
  EXPECT_EQ(lines(), expected);
}

TEST_F(LogTest, UnitSwitchWritesNothing) {
  open();
  const double v[6] = {1, 2, 3, 4, 5, 6};
  const int iv[3] = {1, 2, 3};
  // Values on both sides of 1, the unit that writes. The zero counts are included because on unit
  // 1 they still produce label and empty lines, so they need the unit check as well.
  for (const int unit : {0, -1, 2}) {
    soil::wrival(unit, "a", 1.0);
    soil::wriivl(unit, "a", 1);
    soil::wriivc(unit, "a", iv, 3);
    soil::wriivc(unit, "a", iv, 0);
    soil::wrivec(unit, "a", v, 6);
    soil::wrivec(unit, "longlabel", v, 0);
    soil::wrivec5(unit, "a", v, 6);
    soil::wrimat(unit, "a", v, 2, 2, 3);
  }
  EXPECT_EQ(contents(), "");
}

TEST_F(LogTest, OutputIsBufferedUntilFlushed) {
  open();
  soil::write_free_line({"File 1 opened"});
  const std::string name(soil::log_file_name());
  // Reads the file directly, because contents() would flush first and hide the buffering.
  EXPECT_EQ(read_file(name), "");
  soil::flush_log();
  EXPECT_EQ(read_file(name), " File 1 opened\n");
}

// Twelve values make each call write two lines, so a log that kept only single lines whole could
// let another thread in between them, and the pairwise comparison below would fail. The threads
// only read v.
TEST_F(LogTest, WholeLinesFromConcurrentWriters) {
  open();
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 200;
  double v[12];
  for (int i = 0; i < 12; ++i) v[i] = i;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&v] {
      for (int k = 0; k < kCallsPerThread; ++k) soil::wrivec(1, "Sig", v, 12);
    });
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> l = lines();
  // Two lines from each of 4 * 200 calls, 1600 in all. The count is asserted first so that the
  // loop can index k + 1.
  ASSERT_EQ(l.size(), 2u * kThreads * kCallsPerThread);
  // Each call's two lines stay together.
  for (std::size_t k = 0; k < l.size(); k += 2) {
    ASSERT_EQ(l[k], "Sig      0.000E+00  1.000E+00  2.000E+00   3.000E+00  4.000E+00  5.000E+00");
    ASSERT_EQ(l[k + 1], "         6.000E+00  7.000E+00  8.000E+00   9.000E+00  1.000E+01  1.100E+01");
  }
}

// ---- Opening the log --------------------------------------------------------

TEST_F(LogTest, NameIsDirectoryPlusKorbexFromLowBytes) {
  // The temporary stream is closed at the end of this statement, so the old text is on disk before
  // openlog runs.
  std::ofstream(dir_ / "korbex") << "old log\n";
  // Only the low 8 bits of each element are the character.
  const std::vector<int> codes = dir_codes(prefix_, 0x4100);
  soil::openlog(codes.data(), static_cast<int>(codes.size()));
  EXPECT_EQ(soil::log_file_name(), prefix_ + "korbex");
  EXPECT_EQ(contents(), ""); // the old log is discarded
}

TEST_F(LogTest, UnusableNamesArePassedOver) {
  // A directory of that name cannot be opened as a file.
  fs::create_directories(dir_ / "korbex");
  fs::create_directories(dir_ / "korbex1");
  open();
  EXPECT_EQ(soil::log_file_name(), prefix_ + "korbex2");
  soil::write_free_line({"File 1 opened"});
  EXPECT_EQ(read_file(dir_ / "korbex2").size(), 0u); // still in the buffer
  EXPECT_EQ(contents(), " File 1 opened\n");
}

TEST_F(LogTest, FirstFallbackIsKorbexOne) {
  fs::create_directories(dir_ / "korbex");
  open();
  EXPECT_EQ(soil::log_file_name(), prefix_ + "korbex1");
  // Nothing has been written yet, so this also shows that opening alone creates the file.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "korbex1"));
}

TEST_F(LogTest, EmptyDirectoryIsCurrentDirectory) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  // C++ has no zero-length arrays, so one element is supplied; with length 0 it must not enter the
  // name.
  const int none[1] = {0};
  soil::openlog(none, 0);
  EXPECT_EQ(soil::log_file_name(), "korbex");
  soil::write_free_line({"here"});
  soil::flush_log();
  EXPECT_EQ(read_file(dir_ / "korbex"), " here\n");
  // Returns to the old directory before TearDown removes dir_, so the process is not left standing
  // in a deleted one.
  fs::current_path(cwd);
}

TEST_F(LogTest, LongDirectoryCutsNameAt255) {
  // A directory of 250 characters with its separator leaves room for "korbe".
  const std::size_t room = 250 - prefix_.size() - 1;
  const std::string longdir = prefix_ + std::string(room, 'd') + "/";
  ASSERT_EQ(longdir.size(), 250u);
  fs::create_directories(longdir);
  open(longdir);
  EXPECT_EQ(soil::log_file_name(), longdir + "korbe");
  EXPECT_EQ(soil::log_file_name().size(), 255u);
  soil::write_free_line({"cut"});
  soil::flush_log();
  EXPECT_EQ(read_file(longdir + "korbe"), " cut\n");
}

TEST_F(LogTest, DirectoryOfMoreThan255CharactersIsCut) {
  // 300 characters passed: only the first 255 count, and "korbex" falls off
  // entirely; the name is the cut text itself.
  const std::string text = prefix_ + std::string(300 - prefix_.size(), 'f');
  // No directory is created for this text, because after the cut its tail of 'f's is simply a file
  // name inside dir_.
  open(text);
  EXPECT_EQ(soil::log_file_name(), text.substr(0, 255));
  EXPECT_TRUE(fs::is_regular_file(text.substr(0, 255)));
}

TEST_F(LogTest, TrailingBlanksOfTheCutNameAreDropped) {
  // A blank-padded 255-character text: the cut name ends in blanks, which
  // are not part of the file name.
  std::string text = prefix_ + "x";
  // Padding to exactly 255 leaves no column for "korbex", so what remains after dropping the
  // blanks is the text's own "x".
  text.resize(255, ' ');
  open(text);
  EXPECT_EQ(soil::log_file_name(), prefix_ + "x");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "x"));
}

TEST_F(LogTest, NoUsableNameDropsOutputAndSaysSoOnce) {
  const std::string missing = prefix_ + "missing/";
  // The capture spans both opens and the writes that follow, so the exact comparison below proves
  // one message in total and silence from the dropped lines.
  testing::internal::CaptureStderr();
  open(missing);
  open(missing); // a second failure is not reported again
  const double v[2] = {1, 2};
  soil::write_free_line({"File 1 opened"});
  soil::wrivec(1, "Props", v, 2);
  soil::write_log_line("dropped");
  soil::flush_log();
  const std::string err = testing::internal::GetCapturedStderr();
  // The message carries the last name tried and the system's reason for that attempt, not those of
  // the first.
  EXPECT_EQ(err, "soilmodels64: the diagnostic log could not be created as \"" + missing +
                     "korbex9\": No such file or directory\n");
  EXPECT_EQ(soil::log_file_name(), "");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LogTest, AllTenNamesTaken) {
  fs::create_directories(dir_ / "korbex");
  // Together with the bare name these nine digits use up the candidates, so no "korbex10" is
  // expected.
  for (char k = '1'; k <= '9'; ++k) fs::create_directories(dir_ / (std::string("korbex") + k));
  testing::internal::CaptureStderr();
  open();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "soilmodels64: the diagnostic log could not be created as \"" + prefix_ + "korbex9\": Is a directory\n");
  EXPECT_EQ(soil::log_file_name(), "");
  soil::write_free_line({"dropped"}); // no crash
}

TEST_F(LogTest, LogHeldOpenElsewhereIsPassedOver) {
  // Another run still writes korbex (it holds the mark a log carries while
  // open): it must neither be replaced nor deleted.
  const fs::path other = dir_ / "korbex";
  std::ofstream(other) << "other run\n";
  std::FILE* held = std::fopen(other.c_str(), "a");
  ASSERT_NE(held, nullptr);
  // A flock lock belongs to the open file description, not to the process, so this handle
  // conflicts with the log's own open just as another run's would. LOCK_NB makes a conflict return
  // at once instead of blocking the test.
  ASSERT_EQ(::flock(fileno(held), LOCK_EX | LOCK_NB), 0);
  open();
  EXPECT_EQ(soil::log_file_name(), prefix_ + "korbex1");
  std::fclose(held);
  EXPECT_EQ(read_file(other), "other run\n");
}

TEST_F(LogTest, OpenLogIsMarkedAsHeld) {
  open();
  // Append mode opens the log without truncating it, and gives a separate file description on
  // which the lock attempt must be refused.
  std::FILE* second = std::fopen(std::string(soil::log_file_name()).c_str(), "a");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(::flock(fileno(second), LOCK_EX | LOCK_NB), 0);
  std::fclose(second);
}

TEST_F(LogTest, CharacterOfCodeZeroMakesNoName) {
  // As a C string the name would end at the zero and open, then delete,
  // the file "victimfile" instead of a log.
  std::ofstream(dir_ / "victimfile") << "precious\n";
  std::vector<int> codes = dir_codes(prefix_ + "victimfile");
  // As an int this is not zero; it becomes zero only after the upper bits are dropped, so a check
  // on the whole element would miss it.
  codes.push_back(0x100); // low 8 bits 0
  for (int c : dir_codes("/")) codes.push_back(c);
  testing::internal::CaptureStderr();
  soil::openlog(codes.data(), static_cast<int>(codes.size()));
  const std::string err = testing::internal::GetCapturedStderr();
  // The fallback names begin with the same folder text and hence the same zero, so no digit could
  // yield a usable name.
  EXPECT_EQ(soil::log_file_name(), "");
  EXPECT_EQ(read_file(dir_ / "victimfile"), "precious\n");
  EXPECT_NE(err.find("the folder name holds a character of code 0"), std::string::npos) << err;
}

TEST_F(LogTest, FieldsIgnoreTheHostLocale) {
  // A host may set a locale with a decimal comma before it calls us.
  const char* kCommaLocale = "de_DE.UTF-8";
  // setlocale returns null when the locale is not installed. In that case one is built inside dir_
  // and found through LOCPATH, and it goes away with the directory.
  if (!std::setlocale(LC_NUMERIC, kCommaLocale)) {
    const fs::path defs = dir_ / "locales";
    fs::create_directories(defs);
    const std::string make = "localedef -i de_DE -f UTF-8 '" + (defs / kCommaLocale).string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) == 0) {
      ::setenv("LOCPATH", defs.c_str(), 1);
      std::setlocale(LC_NUMERIC, kCommaLocale);
    }
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  // Judges by the effect, because building or selecting the locale may have failed. Without a real
  // decimal comma the checks below would pass without testing anything.
  if (std::string(probe) != "0,5") GTEST_SKIP() << "no locale with a decimal comma here";
  EXPECT_EQ(e_field(-123400, 10, 3), "-1.234E+05");
  EXPECT_EQ(e_field(-123457, 12, 5), "-1.23457E+05");
  EXPECT_EQ(f_field(-2.25, 6, 2), " -2.25");
  open();
  const double v[2] = {1000, 0.25};
  soil::wrivec(1, "Props", v, 2);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(contents(), "Props    1.000E+03  2.500E-01\n");
}

TEST_F(LogTest, FieldsIgnoreTheRoundingMode) {
  std::fesetround(FE_UPWARD);
  // The conversions must run while the mode is changed. A conversion obeying FE_UPWARD would turn
  // 0.33333... into 3.334E-01; -1.2344 gives -1.234 either way. The comparison waits until the
  // normal mode is back.
  const std::string up = e_field(1.0 / 3.0, 10, 3) + e_field(-1.2344, 10, 3);
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(up, " 3.333E-01-1.234E+00");
}

// ---- Stop path ---------------------------------------------------------------

TEST_F(LogTest, StopProcessReportsFlushesAndExits) {
  // The block under EXPECT_EXIT runs in a child process, so the log is never open in this one and
  // log_file_name() could not supply the name. The file on disk is what both share, and its line
  // shows that stop_process flushed the buffer.
  const std::string name = prefix_ + "korbex";
  EXPECT_EXIT(
      {
        open();
        soil::write_free_line({"before the stop"});
        soil::stop_process("Stop: region 7 unknown");
      },
      testing::ExitedWithCode(1), "^Stop: region 7 unknown\n$");
  EXPECT_EQ(read_file(name), " before the stop\n");
}

// No fixture and no open log: the stop must still print its text and exit with code 1 when there
// is nothing to flush.
TEST(StopProcess, WithoutLog) { EXPECT_EXIT(soil::stop_process("stopped"), testing::ExitedWithCode(1), "^stopped\n$"); }

} // namespace
