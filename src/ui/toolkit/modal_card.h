// The card of a modal drawn on the surface: centred in the area, with its shadow beneath, a
// rounded fill and a border of the given colour.
#pragma once

#include <cstdint>

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/surface.h"

namespace tvx::ui {

inline constexpr float kModalCardRadius = 14;  // DIP

// Draws a `cardWidth` x `cardHeight` card (physical pixels) centred in an `areaWidth` x
// `areaHeight` area at the origin, its border `borderWidth` physical pixels wide; returns the
// card's rectangle.
Rect DrawModalCard(Surface& surface, float areaWidth, float areaHeight, float cardWidth, float cardHeight,
                   std::uint32_t border, float borderWidth);

}  // namespace tvx::ui
