// The driver's binary interface: the signatures of the functions that a host finds by name in
// KORVANE.dll, and the only place where they are written. Which functions the DLL exports, and
// the argument bytes in their decorated names, is the list in exports.h: each of its functions
// must be declared here with those bytes (checked below), and the DLL's export definition is
// made from it. entry_points.cpp defines them against these declarations; tools/driver_library.h
// takes its function pointer types from them.
//
// The same declarations serve both widths. In 32-bit code every function is stdcall (the callee
// pops its arguments) and takes whole 32-bit stack words: a byte argument (a column, a level, a
// number, an on/off flag) arrives as a DWORD of which only the low byte counts. In 64-bit code
// there is one calling convention (Windows x64: the first four arguments in RCX, RDX, R8 and R9,
// the caller's stack untouched by the callee) and __stdcall means nothing: a DWORD arrives in
// the low 32 bits of its register, whose upper 32 bits are undefined, and again only its low
// byte counts; pointers, Init's result among them, are 64-bit; a DWORD result (a character code,
// a key word) comes back in EAX, which zero-extends it into RAX. Texts are the host's own 8-bit
// characters, terminated by a zero byte.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <type_traits>

#include "driver/exports.h"

extern "C" {

// The driver's name, its usage text and its default parameter text: static, never freed.
const char* __stdcall DISPLAYDLL_DriverName();
const char* __stdcall DISPLAYDLL_Usage();
const char* __stdcall DISPLAYDLL_DefaultParameters();

// Opens the display that `parameters` asks for (the two size words are not used). Returns null
// with `*ok` set to 1, or the failure text with `*ok` set to 0; `ok` may be null.
char* __stdcall DISPLAYDLL_Init(DWORD columns, DWORD rows, const char* parameters,
                                unsigned char* ok);
// Closes the display.
void __stdcall DISPLAYDLL_Done();

// Writes `text` at the cursor. It rewrites the host's buffer: whether the display is open, lost
// or closed, every byte 0x08 of the text (the code of custom character 1) is turned into 0x00
// in place, and no other byte is written, so a text without 0x08 may be read-only. The length
// is that of the text up to its terminating zero before the rewrite, and that many bytes are
// sent, the 0x00s among them, without the terminator. The buffer keeps its 0x00s: written
// again as it is, it ends at the first of them. A null text does nothing.
void __stdcall DISPLAYDLL_Write(char* text);
// Moves the cursor to `column`, `row` (both from 1).
void __stdcall DISPLAYDLL_SetPosition(DWORD column, DWORD row);
void __stdcall DISPLAYDLL_SetBrightness(DWORD level);
void __stdcall DISPLAYDLL_SetContrast(DWORD level);
void __stdcall DISPLAYDLL_SetBacklight(DWORD on);
// Defines custom character `number` from eight rows of five pixels.
void __stdcall DISPLAYDLL_CustomChar(DWORD number, const uint8_t* rows);
// The character code that shows custom character `number`.
DWORD __stdcall DISPLAYDLL_CustomCharIndex(DWORD number);
// The key word of one key read: 0 when no key came.
DWORD __stdcall DISPLAYDLL_ReadKey();
void __stdcall DISPLAYDLL_SetGPO(DWORD output, DWORD on);
void __stdcall DISPLAYDLL_SetFan(DWORD fan, DWORD value);

} // extern "C"

// The bytes of arguments that the 32-bit stdcall function of type `Function` pops, which its
// decorated name carries in both widths: each argument takes whole 32-bit stack words, a
// pointer one word (in 64-bit code too, where a pointer has 8 bytes but the name stays that
// of the 32-bit interface).
template <typename Function> struct StdcallArgumentBytes;
template <typename Result, typename... Arguments>
struct StdcallArgumentBytes<Result __stdcall(Arguments...)> {
  static constexpr int Value =
      (0 + ... +
       static_cast<int>(std::is_pointer_v<Arguments> ? 4 : (sizeof(Arguments) + 3) / 4 * 4));
};

// Every function of the list is declared above, with the argument bytes that the list gives it.
#define KORVANE_CHECK_DECLARATION(Name, Bytes)                                                     \
  static_assert(StdcallArgumentBytes<decltype(DISPLAYDLL_##Name)>::Value == Bytes,                 \
                "DISPLAYDLL_" #Name                                                                \
                " is declared with other argument bytes than exports.h gives");
KORVANE_EXPORTS(KORVANE_CHECK_DECLARATION)
#undef KORVANE_CHECK_DECLARATION
