// The port work that the driver does, done directly with the same calls and settings: the
// reference that each driver figure is set against.
#pragma once
#include <windows.h>

#include <string>

std::wstring PortPath(int com);

// CreateFileW for exclusive synchronous reading and writing, then 9600 8N1 on top of the
// port's own settings and the driver's timeouts (a read of n bytes gives up after
// 10 + 10 * n ms).
HANDLE OpenAndConfigurePort(const std::wstring& path);

// One WriteFile, then one FlushFileBuffers.
void WriteAndFlush(HANDLE port, const void* bytes, DWORD count);

// One ReadFile of up to `count` bytes; returns how many came.
DWORD ReadUpTo(HANDLE port, void* buffer, DWORD count);
