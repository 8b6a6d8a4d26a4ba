// The panel every dialog and notice of the actions opens with.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelt {

// DrawBox and DrawShadow with corners (x1, y1) and (x2, y2); then, when heading
// is given, the heading in colour markup three columns in on the panel's first
// inner row.
void DrawDialogPanel(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, std::string_view heading = {});

}  // namespace quelt
