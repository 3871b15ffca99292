// The display's USB key, and the enumeration key made from it in each form that the code uses.
// Everything that looks for the display reads these, the test beds included, so only this test
// notices a key that was changed by mistake.
#include <gtest/gtest.h>

#include "portable/usb_key.h"

namespace {

TEST(UsbKey, IsTheDisplaysVendorAndProductId) {
  EXPECT_STREQ(KORVANE_USB_KEY, "VID_5BCD&PID_5BCD");
}

TEST(UsbKey, EnumerationKeyNamesItUnderHklmInEachForm) {
  EXPECT_STREQ(KORVANE_ENUMERATION_KEY, "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_5BCD&PID_5BCD");
  EXPECT_STREQ(KORVANE_ENUMERATION_KEY_HKLM,
               "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_5BCD&PID_5BCD");
  EXPECT_STREQ(KORVANE_ENUMERATION_KEY_W,
               L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_5BCD&PID_5BCD");
}

} // namespace
