/*
 * Reads the number at the start of a link's address and sorts the link by where it leads.
 * linkTarget cuts off the "%c", takes the value from numericValue and asks beginsWithNumber
 * whether a 0 was really written. Both scanners must accept the same blanks, sign and single
 * point, or their answers would disagree.
 */
#include "format/address.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace kelvora {

double numericValue(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t end = start;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t digitsStart = end;
  bool sawDigit = false;
  bool sawPoint = false;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      sawDigit = true;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  // A lone sign or point, as in "-.", stops here; past this line text[start] exists.
  if (!sawDigit) return 0;
  // from_chars takes no leading '+', and gives the nearest double however many digits there are.
  const bool negative = text[start] == '-';
  double value = 0;
  const auto parsed = std::from_chars(text.data() + digitsStart, text.data() + end, value,
                                      std::chars_format::fixed);
  if (parsed.ec == std::errc::result_out_of_range) value = HUGE_VAL;
  // -0 is no negative number: it enters the main category like 0.
  return negative && value != 0 ? -value : value;
}

bool beginsWithNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool sawPoint = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) return true;
    // A second point before any digit ends the search: ".5" is a number, "..5" is not.
    if (text[i] != '.' || sawPoint) return false;
    sawPoint = true;
  }
  return false;
}

LinkTarget linkTarget(std::string_view text, double categoryCount) {
  LinkTarget target;
  if (!text.starts_with(CATEGORY_LINK)) return target;
  const std::string_view number = text.substr(CATEGORY_LINK.size());
  target.value = numericValue(number);
  // Tested first, because the 0 for a missing number would pass as the main category. With 10
  // categories, 12.5 is PastLast and 2.5 Fractional.
  if (!beginsWithNumber(number)) {
    target.kind = LinkKind::NotANumber;
  } else if (target.value < 0) {
    target.kind = LinkKind::Negative;
  } else if (target.value > categoryCount) {
    target.kind = LinkKind::PastLast;
  } else if (target.value != std::floor(target.value)) {
    target.kind = LinkKind::Fractional;
  } else {
    target.kind = LinkKind::Category;
  }
  // Other kinds keep category 0.
  if (target.kind == LinkKind::Category) target.category = static_cast<int>(target.value);
  return target;
}

}  // namespace kelvora
