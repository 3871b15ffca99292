// The functions the host finds by name, defined against their declarations in displaydll.h.
// A host may call from any thread: every function that touches the port or
// the session holds the session lock for its whole call, and every pointer is checked first.
#include <windows.h>

#include "driver/displaydll.h"
#include "driver/identity.h"
#include "driver/session.h"
#include "driver/trace.h"
#include "portable/commands.h"
#include "portable/custom_chars.h"
#include "portable/keys.h"

#define DISPLAYDLL_API extern "C" __stdcall

namespace {

uint8_t LowByte(DWORD word) {
  return static_cast<uint8_t>(word & 0xFF);
}

// The body of the command entry point DISPLAYDLL_`name`: under the session lock, with the call
// named for the trace and the display looked for when it is lost and due, the command goes to the
// remembered screen always and to the display when it is there.
void CommandEntryPoint(const char* name, const uint8_t* command, size_t count) {
  LockSession();
  TraceEntryPoint(name);
  ComeBackIfDue();
  RememberAndSendCommand(command, count);
  UnlockSession();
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

// A null parameter text asks for any device, as an empty one does; a null flag pointer is not
// written.
DISPLAYDLL_API char* DISPLAYDLL_Init(DWORD, DWORD, const char* parameters, unsigned char* ok) {
  LockSession();
  char* text = OpenSession(parameters ? parameters : "", ok);
  UnlockSession();
  return text;
}

DISPLAYDLL_API void DISPLAYDLL_Done() {
  LockSession();
  CloseSession();
  UnlockSession();
}

// A null text sends nothing.
DISPLAYDLL_API void DISPLAYDLL_Write(char* text) {
  if (!text)
    return;
  size_t length = PrepareTextForDevice(text);
  LockSession();
  TraceEntryPoint("Write");
  ComeBackIfDue();
  RememberAndSendText(reinterpret_cast<const uint8_t*>(text), length);
  UnlockSession();
}

DISPLAYDLL_API void DISPLAYDLL_SetPosition(DWORD column, DWORD row) {
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("SetPosition", command,
                    EncodeSetPosition(command, LowByte(column), LowByte(row)));
}

DISPLAYDLL_API void DISPLAYDLL_SetBrightness(DWORD level) {
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("SetBrightness", command, EncodeSetBrightness(command, LowByte(level)));
}

DISPLAYDLL_API void DISPLAYDLL_SetContrast(DWORD level) {
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("SetContrast", command, EncodeSetContrast(command, LowByte(level)));
}

DISPLAYDLL_API void DISPLAYDLL_SetBacklight(DWORD on) {
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("SetBacklight", command, EncodeSetBacklight(command, LowByte(on)));
}

// Null rows send nothing.
DISPLAYDLL_API void DISPLAYDLL_CustomChar(DWORD number, const uint8_t* rows) {
  if (!rows)
    return;
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("CustomChar", command, EncodeCustomChar(command, LowByte(number), rows));
}

DISPLAYDLL_API DWORD DISPLAYDLL_CustomCharIndex(DWORD number) {
  return CustomCharIndex(LowByte(number));
}

// While the display is lost, the call takes as long as a key read that finds nothing, but waits
// with the session lock released.
DISPLAYDLL_API DWORD DISPLAYDLL_ReadKey() {
  bool paced = false;
  LockSession();
  TraceEntryPoint("ReadKey");
  ComeBackIfDue();
  DWORD key = ReadKeyWord(&paced);
  UnlockSession();
  if (paced)
    PaceLostKeyRead();
  return key;
}

DISPLAYDLL_API void DISPLAYDLL_SetGPO(DWORD output, DWORD on) {
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("SetGPO", command, EncodeSetOutput(command, LowByte(output), LowByte(on)));
}

DISPLAYDLL_API void DISPLAYDLL_SetFan(DWORD fan, DWORD value) {
  uint8_t command[MaxCommandBytes];
  CommandEntryPoint("SetFan", command, EncodeSetFan(command, LowByte(fan), LowByte(value)));
}
