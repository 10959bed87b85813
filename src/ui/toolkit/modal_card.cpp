/*
 * Centres a card in the area and paints it in layers, returning its rectangle so the caller can
 * place content inside it.
 */
#include "ui/toolkit/modal_card.h"

namespace tvx::ui {

Rect DrawModalCard(Surface& surface, float areaWidth, float areaHeight, float cardWidth, float cardHeight,
                   std::uint32_t border, float borderWidth) {
  const float s = surface.scale();
  const Rect card = Rect::FromSize((areaWidth - cardWidth) / 2, (areaHeight - cardHeight) / 2, cardWidth, cardHeight);
  // The shadow is the card shifted 3 DIP right and 5 DIP down, painted first so the fill covers
  // it.
  surface.FillRoundedRect(card.Offset(3 * s, 5 * s), kModalCardRadius * s, surface.Colour(ThemeColour::Shadow));
  surface.FillRoundedRect(card, kModalCardRadius * s, surface.Colour(ThemeColour::Control));
  surface.DrawRoundedRect(card, kModalCardRadius * s, border, borderWidth);
  return card;
}

}  // namespace tvx::ui
