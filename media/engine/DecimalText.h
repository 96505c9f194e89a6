#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decimal numbers in option texts, preset lines, the catalogue and the settings files always
// use a dot, whatever the user's locale: a Qt application sets LC_NUMERIC from the environment,
// so strtod and printf would read and write "29,97" under a German or French desktop.

// The whole of `text` as a finite number ("29.97", "-3", "+1.5", "1e3"); nothing when it is
// empty, has anything else around it, or is not finite. Blanks are not skipped.
std::optional<double> ParseDecimal(std::string_view text);

// The longest leading number of `text` and the rest after it, as strtod in the C locale would
// split it ("128k" gives 128 and "k"); nothing when `text` does not start with a number.
std::optional<double> LeadingDecimal(std::string_view text, std::string_view* rest = nullptr);

// printf's "%.<precision>g" in the C locale ("29.97", "1e+06").
std::string GeneralDecimal(double value, int precision = 6);

// printf's "%.<decimals>f" in the C locale ("12.500000").
std::string FixedDecimal(double value, int decimals);

// The codec libraries parse and print numbers with the C library's locale-dependent functions
// (av_strtod is strtod); the process keeps the C numeric locale so that "29.97" means the same
// there under every desktop language. Texts for the user go through QLocale, which does not
// depend on it. Called once the Qt application object exists (it sets the locale from the
// environment) and again by the library loader; cheap when nothing needs changing.
void KeepCNumericLocale();
