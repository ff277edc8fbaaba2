// Boxes, filled areas and the start-up banner.
#pragma once

#include <cstdint>

#include "door/door.h"

namespace door {

void DrawBox(Door& door, std::int16_t row, std::int16_t col, std::int16_t width,
             std::int16_t height, std::int16_t back);
void FillArea(Door& door, std::int16_t row, std::int16_t col, std::int16_t width,
              std::int16_t height, std::int16_t back);
void ShowBanner(Door& door);

}  // namespace door
