// Widget ids that cannot collide by accident.
//
// A widget id is chosen by its caller and stays the same from frame to frame; 0 is "none". Each
// panel takes a block of ids, an IdScope, and names its widgets by their place inside it; a
// window lists its panels' scopes in one place and checks there, at compile time, that no two
// overlap (IdScopesDisjoint). A widget that needs several ids takes one and derives the others
// with PartId (id + 1, id + 2, ...): its caller reserves that many ids for it, as the widget's
// documentation says (the colour picker: kColorPickerIds).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tvx::ui {

using WidgetId = std::uint32_t;

namespace detail {
// Not constexpr: reached in a constant expression it makes that expression fail to compile.
inline WidgetId IdOutsideScope() { return 0; }
}  // namespace detail

// The ids first .. first + count - 1.
struct IdScope {
  WidgetId first = 0;
  WidgetId count = 0;

  // The n-th id of the scope. Past the end it is 0, an id no widget answers to (and in a
  // constant expression, a compile error).
  constexpr WidgetId operator[](WidgetId n) const { return n < count ? first + n : detail::IdOutsideScope(); }
  // The scope's ids from `offset` on, `size` of them: a part of a panel with its own block.
  // One that does not fit is empty.
  constexpr IdScope Sub(WidgetId offset, WidgetId size) const {
    return offset <= count && size <= count - offset ? IdScope{first + offset, size} : IdScope{};
  }
  // One past the last id.
  constexpr std::uint64_t end() const { return std::uint64_t{first} + count; }
  constexpr bool Holds(WidgetId id) const { return id >= first && id - first < count; }
  constexpr bool Overlaps(const IdScope& o) const {
    return count != 0 && o.count != 0 && first < o.end() && o.first < end();
  }
  // Valid when it holds ids and neither holds 0 nor wraps past the largest id.
  constexpr bool Valid() const { return count != 0 && first != 0 && end() <= 0x100000000ull; }
};

// True when every scope is valid and no two share an id.
constexpr bool IdScopesDisjoint(std::initializer_list<IdScope> scopes) {
  for (auto a = scopes.begin(); a != scopes.end(); ++a) {
    if (!a->Valid()) return false;
    for (auto b = a + 1; b != scopes.end(); ++b) {
      if (a->Overlaps(*b)) return false;
    }
  }
  return true;
}

// The part-th extra id of a widget given `id` (part 0 is `id` itself).
constexpr WidgetId PartId(WidgetId id, WidgetId part) { return id + part; }

// A ColorPicker given id n also uses n + 1 (its square) and n + 2 (its hue bar).
inline constexpr WidgetId kColorPickerIds = 3;

}  // namespace tvx::ui
