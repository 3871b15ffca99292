// Random registry contents for the discovery walk: installed instances with their Service and
// PortName values and the serial device map, in every form the registry can hold them
// (wrong types, missing values and keys, odd lengths, missing terminators, texts too long for
// the driver's buffers, PortNames such as COM, COM0, COM99999999999 or COM4 followed by path
// characters), installed into the real registry.
#pragma once
#include <windows.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct RawValue {
  bool Present;
  DWORD Type;
  std::vector<uint8_t> Bytes; // exactly what is stored, terminator or not
};

struct InstanceLayout {
  std::wstring KeyName;
  RawValue Service;
  bool HasParameters; // the Device Parameters key
  RawValue PortName;
};

struct MapValue {
  std::wstring Name;
  RawValue Data;
};

struct RegistryLayout {
  bool HasEnumerationKey;
  bool HasSerialMap;
  std::vector<InstanceLayout> Instances;
  std::vector<MapValue> MapValues;
};

// COM ports that have an emulated display in the registry fuzz tests; the layouts also name
// ports without one.
const int FuzzDisplayComs[] = {71, 72, 73, 74};

RegistryLayout GenerateLayout(std::mt19937& random);

// Writes the layout; RemoveLayout takes out everything InstallLayout put in and gives the
// serial device map back (volatile, as on Windows).
void InstallLayout(const RegistryLayout& layout);
void RemoveLayout(const RegistryLayout& layout);

// A readable account of the layout, for a failure message.
std::string DescribeLayout(const RegistryLayout& layout);
