// The functions the host finds by name. Each is stdcall; korvane.def exports every one under
// its plain and its decorated name. Byte arguments arrive as whole stack words, of which only
// the low byte counts.
#include <windows.h>

#include "driver/identity.h"
#include "driver/state.h"
#include "link/device_init.h"
#include "link/serial_port.h"
#include "protocol/commands.h"
#include "protocol/custom_chars.h"
#include "protocol/keys.h"

#define DISPLAYDLL_API extern "C" __stdcall

namespace {

uint8_t LowByte(DWORD word) {
  return static_cast<uint8_t>(word & 0xFF);
}

void SendToDevice(const void* bytes, size_t count) {
  SendBytes(PortHandle, bytes, static_cast<DWORD>(count));
}

} // namespace

// Loading and unloading do no work of the driver's own; the port stays as the host left it.
extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}

DISPLAYDLL_API const char* DISPLAYDLL_DriverName() {
  return DriverNameText;
}

DISPLAYDLL_API const char* DISPLAYDLL_Usage() {
  return UsageText;
}

DISPLAYDLL_API const char* DISPLAYDLL_DefaultParameters() {
  return DefaultParametersText;
}

DISPLAYDLL_API char* DISPLAYDLL_Init(DWORD, DWORD, const char* parameters, unsigned char* ok) {
  return InitializeDevice(parameters, ok);
}

DISPLAYDLL_API void DISPLAYDLL_Done() {
  CloseDevicePort();
}

DISPLAYDLL_API void DISPLAYDLL_Write(char* text) {
  size_t length = PrepareTextForDevice(text);
  SendToDevice(text, length);
}

DISPLAYDLL_API void DISPLAYDLL_SetPosition(DWORD first, DWORD second) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeSetPosition(command, LowByte(first), LowByte(second)));
}

DISPLAYDLL_API void DISPLAYDLL_SetBrightness(DWORD level) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeSetBrightness(command, LowByte(level)));
}

DISPLAYDLL_API void DISPLAYDLL_SetContrast(DWORD level) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeSetContrast(command, LowByte(level)));
}

DISPLAYDLL_API void DISPLAYDLL_SetBacklight(DWORD on) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeSetBacklight(command, LowByte(on)));
}

DISPLAYDLL_API void DISPLAYDLL_CustomChar(DWORD number, const uint8_t* rows) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeCustomChar(command, LowByte(number), rows));
}

DISPLAYDLL_API DWORD DISPLAYDLL_CustomCharIndex(DWORD number) {
  return CustomCharIndex(LowByte(number));
}

DISPLAYDLL_API DWORD DISPLAYDLL_ReadKey() {
  uint8_t key = 0;
  DWORD bytesRead;
  ReceiveBytes(PortHandle, &key, 1, &bytesRead);
  return KeyWordFromRead(bytesRead, key);
}

DISPLAYDLL_API void DISPLAYDLL_SetGPO(DWORD output, DWORD on) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeSetOutput(command, LowByte(output), LowByte(on)));
}

DISPLAYDLL_API void DISPLAYDLL_SetFan(DWORD fan, DWORD value) {
  uint8_t command[MaxCommandBytes];
  SendToDevice(command, EncodeSetFan(command, LowByte(fan), LowByte(value)));
}
