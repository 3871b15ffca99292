// KORVANE.dll as a host sees it: loaded by name, its functions found by their plain names. The
// pointer types are those of the declarations in driver/displaydll.h.
#pragma once
#include <windows.h>

#include "driver/displaydll.h"

struct DriverLibrary {
  HMODULE Module;
  decltype(&DISPLAYDLL_DriverName) DriverName;
  decltype(&DISPLAYDLL_Usage) Usage;
  decltype(&DISPLAYDLL_DefaultParameters) DefaultParameters;
  decltype(&DISPLAYDLL_Init) Init;
  decltype(&DISPLAYDLL_Done) Done;
  decltype(&DISPLAYDLL_Write) Write;
  decltype(&DISPLAYDLL_SetPosition) SetPosition;
  decltype(&DISPLAYDLL_SetBrightness) SetBrightness;
  decltype(&DISPLAYDLL_SetContrast) SetContrast;
  decltype(&DISPLAYDLL_SetBacklight) SetBacklight;
  decltype(&DISPLAYDLL_CustomChar) CustomChar;
  decltype(&DISPLAYDLL_CustomCharIndex) CustomCharIndex;
  decltype(&DISPLAYDLL_ReadKey) ReadKey;
  decltype(&DISPLAYDLL_SetGPO) SetGPO;
  decltype(&DISPLAYDLL_SetFan) SetFan;
};

// Loads KORVANE.dll (or the copy of it at `file`) the way a host does (the program's own folder
// first) and finds every function. Returns false, after printing what went wrong to stderr, when
// the library or one of its functions is missing.
bool LoadDriverLibrary(DriverLibrary& library, const wchar_t* file = L"KORVANE.dll");
