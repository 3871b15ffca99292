// The texts DISPLAYDLL_Init returns when it fails, as the host shows them.
#pragma once

namespace failure_texts {

const char EnumerationMissing[] =
    "The KORVANE+ enumeration does not exist, are there any KORVANE+ devices installed?";
// 0x5 is ERROR_ACCESS_DENIED. The code is part of the text, so a test expecting it must provoke
// exactly that error; a missing key has a text of its own without a code.
const char EnumerationDenied[] = "Failed to query the KORVANE+ enumeration value (0x5)";
const char SerialMapDenied[] = "Failed to open the Device Map Serial COMM registry key (0x5)";
// The adjacent pieces join into one string, so the space that ends the first is part of the text
// compared.
const char SerialMapMissing[] = "The Device Map Serial COMM registry key does not exist, likely "
                                "no KORVANE+ devices are currently attached";
const char IdNotFound[] = "A KORVANE+ device with that ID was not found, did you type the right "
                          "value and is the device plugged in and properly installed?";
const char NoPorts[] =
    "No KORVANE+ COM ports found, is the device plugged in and properly installed?";
const char PortBusy[] = "KORVANE COM port cannot be opened, is another program using it?";

} // namespace failure_texts
