// The calculator's text screen as its string routine D_ZT_STR sees it: 21
// columns by 8 rows, and the step of the cursor over one character. The
// stand-in calculator and zorvel-check's scroll warning both follow these
// rules; the header needs nothing of the emulator.
#ifndef ZORVEL_CALCULATOR_SCREEN_H
#define ZORVEL_CALCULATOR_SCREEN_H

#include <cstdint>

namespace screenRules {

constexpr int columns = 21;
constexpr int rows = 8;

// The cursor in the calculator's two bytes, which may name a cell off the
// screen.
struct textCursor {
  uint8_t row;
  uint8_t column;
};

// Where one character goes, and how many rows the screen scrolls up first.
struct characterPlace {
  uint8_t row;
  uint8_t column;
  int scrolledRows;
};

// A column past the last wraps to the next row, and a row past the last
// scrolls the screen up until it is the last; after the character the column
// advances, wrapping at once, so that the cursor always names the next cell
// (even if that is below the screen). The bytes wrap as the calculator's do.
inline characterPlace placeCharacter(textCursor& cursor) {
  if (cursor.column >= columns) {
    cursor.column = 0;
    ++cursor.row;
  }
  int scrolledRows = 0;
  if (cursor.row >= rows) {
    scrolledRows = cursor.row - (rows - 1);
    cursor.row = rows - 1;
  }
  const characterPlace place{cursor.row, cursor.column, scrolledRows};
  if (++cursor.column >= columns) {
    cursor.column = 0;
    ++cursor.row;
  }
  return place;
}

}  // namespace screenRules

#endif
