/*
 * Prints every catalogue format code and its name, tab-separated, one line each.
 */
#include "tools/FormatsCommand.h"

#include "catalogue/FormatNames.h"

int RunFormatsCommand(std::ostream& out) {
  for (const int code : FormatNames::AllFormatCodes())
    out << code << '\t' << FormatNames::FormatName(code).toStdString() << '\n';
  out.flush();
  return 0;
}
