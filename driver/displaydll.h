// The driver's binary interface: the fifteen functions that a host finds by name in
// KORVANE.dll, and the only place where their signatures are written. entry_points.cpp defines
// them against these declarations; tools/driver_library.h takes its function pointer types
// from them; korvane.def exports each under its plain and its decorated name.
//
// Every function is stdcall (the callee pops its arguments) and takes whole 32-bit stack words:
// a byte argument (a column, a level, a number, an on/off flag) arrives as a DWORD of which only
// the low byte counts. Texts are the host's own 8-bit characters, terminated by a zero byte.
#pragma once
#include <windows.h>
#include <stdint.h>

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

// Writes `text` at the cursor.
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
