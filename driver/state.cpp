#include "driver/state.h"

#include "link/serial_port.h"

HANDLE PortHandle = INVALID_HANDLE_VALUE;
char MessageBuffer[MessageBufferBytes];

void CloseDevicePort() {
  if (PortHandle == INVALID_HANDLE_VALUE)
    return;
  ClosePort(PortHandle);
  PortHandle = INVALID_HANDLE_VALUE;
}
