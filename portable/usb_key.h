// The display's USB key: its vendor and product ID as Windows names them, and the key of the USB
// enumeration under HKEY_LOCAL_MACHINE where Windows lists the display's installed instances.
// Written once, as the one literal below; every other form is made from it, so that the driver,
// korvane-demo, the test beds and scripts/demo-session.sh (which reads the literal from this
// line) cannot disagree. Macros, so that a caller can join them to its own literals.
#pragma once

#define KORVANE_USB_KEY "VID_5BCD&PID_5BCD"

// The enumeration key, relative to HKEY_LOCAL_MACHINE, as RegOpenKeyExW takes it.
#define KORVANE_ENUMERATION_KEY "SYSTEM\\CurrentControlSet\\Enum\\USB\\" KORVANE_USB_KEY
// The same key as reg.exe names it.
#define KORVANE_ENUMERATION_KEY_HKLM "HKLM\\" KORVANE_ENUMERATION_KEY

// The wide form, for RegOpenKeyExW.
#define KORVANE_ENUMERATION_KEY_W L"" KORVANE_ENUMERATION_KEY
