// The JSON reader for hand-written files: a parse that refuses repeated
// keys and numbers too large for a double, naming the line.
#include "base/strict_json.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "base/errors.h"

namespace soillab {
namespace {

using json = nlohmann::json;

// Walks the text for the JSON parser and counts the line breaks it passes:
// the parser reports a key as soon as it has read the key's closing quote,
// so the count then gives the key's line.
class LineCountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  LineCountingIterator(const char* at, long* breaks) : at_(at), breaks_(breaks) {}
  reference operator*() const { return *at_; }
  LineCountingIterator& operator++() {
    if (*at_ == '\n') ++*breaks_;
    ++at_;
    return *this;
  }
  LineCountingIterator operator++(int) {
    LineCountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const LineCountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const LineCountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  long* breaks_;
};

// A first reading of the text, before it becomes a json value: the value
// keeps only the last of two equal keys, and its parser gives a number too
// large for a double no line. Stops at the first fault, with its line.
class StrictChecker {
 public:
  StrictChecker(const std::string& text, const long* breaks, const RangeOf& range)
      : text_(text), breaks_(breaks), range_(range) {}
  const std::string& fault() const { return fault_; }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    keys_.emplace_back();
    return true;
  }
  bool key(json::string_t& key) {
    if (!keys_.back().insert(key).second) {
      fault_ = "line " + std::to_string(*breaks_ + 1) + ": key \"" + printable(key) + "\" is given twice";
      return false;
    }
    last_key_ = key;
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string& token, const json::exception& e) {
    constexpr int kNumberOverflow = 406; // the parser's code for a number too large for a double
    if (e.id != kNumberOverflow) {
      fault_ = std::string("not valid JSON: ") + e.what();
      return false;
    }
    // position is just past the number, which holds no line break.
    const auto end = text_.begin() + static_cast<std::ptrdiff_t>(std::min(position, text_.size()));
    const long line = 1 + std::count(text_.begin(), end, '\n');
    fault_ = "line " + std::to_string(line) + ": " + (last_key_.empty() ? "" : "\"" + printable(last_key_) + "\": ") +
             token + " is out of range (" + range_(last_key_) + ")";
    return false;
  }

 private:
  const std::string& text_;
  const long* breaks_;
  const RangeOf& range_;
  std::vector<std::set<std::string>> keys_; // of every object open, innermost last
  std::string last_key_;
  std::string fault_;
};

} // namespace

json parse_strict_json(const std::string& text, const RangeOf& range) {
  long breaks = 0;
  StrictChecker checker(text, &breaks, range);
  const char* const begin = text.data();
  if (!json::sax_parse(LineCountingIterator(begin, &breaks), LineCountingIterator(begin + text.size(), &breaks),
                       &checker))
    throw InputError(checker.fault());
  return json::parse(text);
}

} // namespace soillab
