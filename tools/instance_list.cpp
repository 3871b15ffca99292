/*
 * Prints the width of the DLL beside the program, then walks the installed instances and reports
 * on each as it is found. ListInstances hands PrintInstance to FindDisplays as a callback, and a
 * Listing on its stack carries the probe option and the running counts from call to call. The
 * closing lines are drawn from those counts, so they must come after the walk.
 */
#include "tools/instance_list.h"

#include <stdio.h>

#include "driver/device_init.h"
#include "link/discovery.h"
#include "portable/usb_key.h"
#include "tools/driver_library.h"

namespace {

struct Listing {
  bool Probe;
  // Set once the heading is out, so that the callback and ListInstances can both ask for it.
  bool Headed;
  int Instances;
  int Candidates;
  char FirstCandidate[64];
};

// Registry texts are wide; the console gets UTF-8.
const char* Narrow(const wchar_t* text, char* buffer, int bufferBytes) {
  // The length -1 takes the terminator along; a text that does not fit makes the call fail, and
  // the caller gets an empty string.
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, bufferBytes, NULL, NULL) == 0)
    buffer[0] = '\0';
  return buffer;
}

// The heading, once the registry lists are open: before the first instance, or before the count
// when there is none.
void PrintHeading(Listing* listing) {
  if (!listing->Headed)
    printf("KORVANE+ instances installed (USB " KORVANE_USB_KEY "):\n");
  listing->Headed = true;
}

bool PrintInstance(const DeviceInstance* instance, void* context) {
  Listing* listing = static_cast<Listing*>(context);
  PrintHeading(listing);
  char text[2048];
  ++listing->Instances;
  // Narrow reuses the one buffer, so each result is printed before the next call overwrites it.
  printf("\nInstance %s\n", Narrow(instance->KeyName, text, sizeof text));
  printf("  Service:    %s\n",
         instance->Service[0] ? Narrow(instance->Service, text, sizeof text) : "(none)");
  printf("  PortName:   %s\n",
         instance->PortName[0] ? Narrow(instance->PortName, text, sizeof text) : "(none)");
  if (instance->MapDeviceName[0])
    printf("  Serial map: present, as %s\n", Narrow(instance->MapDeviceName, text, sizeof text));
  else if (instance->Verdict == InstancePortNotPresent)
    printf("  Serial map: not present\n");
  else
    printf("  Serial map: not looked up\n");

  if (instance->Verdict != InstanceIsCandidate) {
    printf("  Verdict:    %s\n", VerdictText(instance->Verdict));
    return false;
  }
  Narrow(instance->CandidatePath, text, sizeof text);
  printf("  Verdict:    candidate %s\n", text);
  // The count before the increment is 0 for the first candidate alone, whose path the closing line
  // needs after the walk.
  if (listing->Candidates++ == 0)
    snprintf(listing->FirstCandidate, sizeof listing->FirstCandidate, "%s", text);
  if (listing->Probe) {
    uint16_t id = 0;
    if (ProbeDeviceId(instance->CandidatePath, &id))
      printf("  ID:         %04X\n", static_cast<unsigned>(id));
    else
      printf("  ID:         no answer (the device is silent or its port cannot be opened)\n");
  }
  fflush(stdout);
  return false; // list them all
}

} // namespace

int ListInstances(bool probe) {
  // First the driver that sits beside this program: a host of the other width cannot load it.
  char width[256];
  printf("%s\n", DllWidthText(DriverLibraryWidth(), ThisProgramIs64Bit, width, sizeof width));
  Listing listing = {probe, false, 0, 0, ""};
  Win32Failure failure;
  DiscoveryKeys keys = FindDisplays(PrintInstance, &listing, NULL, &failure);
  // No heading or count follows a failure here: a count of 0 would read as nothing installed.
  if (keys != DiscoveryKeysOpened) {
    char message[1024];
    printf("%s\n", KeysFailureText(keys, failure, message, sizeof message));
    return 1;
  }
  PrintHeading(&listing);

  printf("\n%d instance(s), %d candidate(s).\n", listing.Instances, listing.Candidates);
  if (listing.Candidates > 0)
    printf("With empty parameters the driver opens %s.\n", listing.FirstCandidate);
  else
    printf("The driver finds no port: %s\n", NoPortsText);
  return 0;
}
