// The list mode: every installed KORVANE+ instance as the driver's own registry walk sees it,
// and why the driver would pass it over, to answer "No KORVANE+ COM ports found".
#pragma once

// Prints which width of host the KORVANE.dll beside this program serves, then each instance's
// Service, PortName, serial device map entry and verdict; with `probe`, also asks each
// candidate for its ID as the driver would. Returns 0, or 1 when the registry
// keys cannot be read (with the text the driver would give).
int ListInstances(bool probe);
