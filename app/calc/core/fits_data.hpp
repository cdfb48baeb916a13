#pragma once
// Tables of the fits module, generated from the ISO 286-1 value tables.
namespace werkkalk::fits::data {
extern const double IT_UM[16][13];         // standard tolerance IT1..IT16 by size range, µm
extern const char SHAFT_LETTERS_FD[8];     // d e f g h k m n
extern const int SHAFT_FD_UM[8][13];       // es for d..h, ei for k, m, n, µm
}  // namespace werkkalk::fits::data
