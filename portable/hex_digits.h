// The hexadecimal digits, upper case, by their value: one copy for every text that the driver
// writes a number in hexadecimal into.
#pragma once

inline constexpr char HexDigits[] = "0123456789ABCDEF";
