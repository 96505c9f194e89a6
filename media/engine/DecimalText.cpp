/*
 * Reads and writes decimal numbers with std::from_chars and std::to_chars, which ignore the
 * locale, so a dot is always the separator. ParseDecimal builds on LeadingDecimal by also
 * demanding that the whole text is used and the value is finite. The two formatters share one
 * to_chars helper. KeepCNumericLocale switches LC_NUMERIC to "C" only when it is set to something
 * else.
 */
#include "media/engine/DecimalText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>

std::optional<double> LeadingDecimal(std::string_view text, std::string_view* rest) {
  // from_chars takes no sign of its own but '-'; strtod also takes '+'.
  const bool plus = !text.empty() && text.front() == '+';
  const char* first = text.data() + (plus ? 1 : 0);
  const char* last = text.data() + text.size();
  // A '+' followed by '-' ("+-5") is refused, as strtod takes only one sign.
  if (plus && first < last && *first == '-')
    return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::invalid_argument)
    return std::nullopt;
  // Out of range: as strtod, endless for a too large number, zero for a too small one.
  if (error == std::errc::result_out_of_range) {
    // On overflow, `end` still points past the matched text. "1e-400" has '-' after its exponent
    // and becomes 0, while "1e400" becomes HUGE_VAL; the sign is taken from the text.
    const std::string_view number(first, static_cast<size_t>(end - first));
    const size_t exponent = number.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < number.size() &&
                      number[exponent + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
    if (*first == '-')
      value = -value;
  }
  if (rest)
    *rest = text.substr(static_cast<size_t>(end - text.data()));
  return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view rest;
  const std::optional<double> value = LeadingDecimal(text, &rest);
  // An overflowed "1e400" is refused here as not finite, while an underflowed "1e-400" passes as
  // 0.
  if (!value || !rest.empty() || !std::isfinite(*value))
    return std::nullopt;
  return value;
}

namespace {

std::string ToChars(double value, std::chars_format format, int precision) {
  // A fixed-format value near the double maximum has over 300 digits before the point; if even 400
  // bytes are too few, to_chars reports an error and "0" is returned.
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, format, precision);
  if (error != std::errc())
    return "0";
  return std::string(text, end);
}

}  // namespace

std::string GeneralDecimal(double value, int precision) {
  return ToChars(value, std::chars_format::general, precision);
}

std::string FixedDecimal(double value, int decimals) {
  return ToChars(value, std::chars_format::fixed, decimals);
}

void KeepCNumericLocale() {
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  if (current == nullptr || std::strcmp(current, "C") != 0)
    std::setlocale(LC_NUMERIC, "C");
}
