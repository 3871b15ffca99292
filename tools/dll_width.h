// Which width of host a KORVANE.dll serves, read from the file's PE header as Windows' loader
// reads it: the machine field (x86 for 32-bit hosts, x86-64 for 64-bit hosts), the optional
// header that goes with it (PE32 or PE32+), the DLL flag, and the library name that its export
// directory gives. Plain C++ over the file's bytes, so that the native tests read the same
// files with the same code.
#pragma once
#include <stddef.h>

enum DllKind {
  DllMissing,       // no file (the caller could not read one)
  DllNotPe,         // no Windows program or DLL: no MZ and PE header that hold together
  DllNotADll,       // a Windows program (an EXE), not a DLL
  DllOtherMachine,  // a DLL for another processor (ARM64, say)
  DllNotKorvane,    // an x86 or x86-64 DLL whose export directory names another library
  DllFor32BitHosts, // KORVANE.dll, PE32 for x86
  DllFor64BitHosts, // KORVANE.dll, PE32+ for x86-64
};

struct DllWidth {
  DllKind Kind;
  unsigned Machine;     // the machine field, for DllOtherMachine and after
  char LibraryName[64]; // the export directory's name, for DllNotKorvane (cut to fit;
                        // empty without an export directory)
};

// Reads the `size` bytes of a file; every offset is checked against `size`.
DllWidth ReadDllWidth(const unsigned char* bytes, size_t size);

// What the list mode prints of it, for a program that is itself 64-bit or not: one line, and
// for a DLL that the program cannot load a second one that says what to do. Ends with "\n".
// Returns `text`, cut to `textBytes`.
const char* DllWidthText(const DllWidth& dll, bool program64, char* text, size_t textBytes);
