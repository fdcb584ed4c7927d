/*
 * Sorts a status name into a category by testing three word lists in a fixed order, and escapes
 * text for use as one address part. Names are lower-cased first, so case doesn't matter; the done
 * and open lists need the whole name to match, the review words only a part of it. A name that
 * fits no list counts as "active".
 */
#include "trackers/status_rules.h"

#include <array>

#include "core/text.h"

namespace hk::trackers {
namespace {

constexpr std::array<std::string_view, 6> kDoneNames = {"done", "closed", "removed", "completed", "cut",
                                                         "resolved fixed"};
constexpr std::array<std::string_view, 7> kReviewWords = {"review", "testing", "test", "qa",
                                                           "verify", "resolved", "validation"};
constexpr std::array<std::string_view, 9> kOpenNames = {"new",      "to do",   "todo",
                                                         "proposed", "open",    "backlog",
                                                         "selected for development", "approved", "design"};

template <std::size_t N>
bool equals_any(std::string_view text, const std::array<std::string_view, N>& list) {
  for (auto entry : list) {
    if (text == entry) return true;
  }
  return false;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_review_name(std::string_view name) {
  std::string lower = to_lower(name);
  for (auto word : kReviewWords) {
    // A word inside a longer name is enough: "Ready for QA" matches through "qa".
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string category_by_name(std::string_view name) {
  std::string lower = to_lower(name);
  // Must come before the review test: "resolved fixed" also contains the review word "resolved"
  // and would end up as "review".
  if (equals_any(lower, kDoneNames)) return "done";
  if (is_review_name(name)) return "review";
  if (equals_any(lower, kOpenNames)) return "open";
  return "active";
}

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so a byte of 0x80 or more gives a table index of 8 to 15 below rather than a
  // negative one: "é" in UTF-8 becomes "%C3%A9".
  for (unsigned char c : text) {
    if (ascii_letter(static_cast<char>(c)) || ascii_digit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace hk::trackers
