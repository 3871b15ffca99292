// KORVANE.dll as a host sees it: loaded by name, its functions found by their plain names.
#pragma once
#include <windows.h>

#include <stdint.h>

struct DriverLibrary {
  HMODULE Module;
  const char*(__stdcall* DriverName)();
  const char*(__stdcall* Usage)();
  const char*(__stdcall* DefaultParameters)();
  char*(__stdcall* Init)(DWORD, DWORD, const char*, unsigned char*);
  void(__stdcall* Done)();
  void(__stdcall* Write)(char*);
  void(__stdcall* SetPosition)(DWORD, DWORD);
  void(__stdcall* SetBrightness)(DWORD);
  void(__stdcall* SetContrast)(DWORD);
  void(__stdcall* SetBacklight)(DWORD);
  void(__stdcall* CustomChar)(DWORD, const uint8_t*);
  DWORD(__stdcall* CustomCharIndex)(DWORD);
  DWORD(__stdcall* ReadKey)();
  void(__stdcall* SetGPO)(DWORD, DWORD);
  void(__stdcall* SetFan)(DWORD, DWORD);
};

// Loads KORVANE.dll (or the copy of it at `file`) the way a host does (the program's own folder
// first) and finds every function. Returns false, after printing what went wrong to stderr, when
// the library or one of its functions is missing.
bool LoadDriverLibrary(DriverLibrary& library, const wchar_t* file = L"KORVANE.dll");
