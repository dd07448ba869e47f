#pragma once
// VB's number conversions as they behave on an en-US system: 13 for text that is not a number,
// 6 for a value out of range.
#include <cstdint>
#include <string>

namespace zv {

// Banker's rounding (half to even), then the range check.
int16_t CInt(double value);
int32_t CLng(double value);

// Text is read as an en-US number: blanks around it, a leading sign, "," between integer digits,
// "." before the decimals, an exponent with e or d. Hex and octal text is not a number here.
int16_t CInt(const std::string& text);
int32_t CLng(const std::string& text);
double CDbl(const std::string& text);
bool IsNumeric(const std::string& text);

// Never raises. Blanks, tabs and line feeds are ignored wherever they are; reading stops at the
// first character that cannot continue the number. "&H"/"&O" values of up to 16 bits are
// Integers (Val("&HFFFF") = -1), longer ones Longs.
double Val(const std::string& text);

// "True"/"False" in any case, "#TRUE#"/"#FALSE#", or a number (0 is False).
bool CBool(const std::string& text);
std::string CStrBool(bool value);

}  // namespace zv
