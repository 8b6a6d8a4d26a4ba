// Text with inline colour codes: "||" and two hexadecimal digits set CurrentAttr.
#pragma once

#include <string_view>

namespace quelt {

void WriteMarkup(std::string_view text);

}  // namespace quelt
