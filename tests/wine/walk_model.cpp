/*
 * Predicts the outcome of Init by a separate walk of the same registry data, so that tests have
 * something to compare the driver with. PredictInit first copies the installed instances and the
 * serial device map into memory and closes both keys. It then takes the instances in enumeration
 * order and scans the map for each one's port. The copies hold raw types and bytes; the driver's
 * limits are applied only during the walk, so an oversized value is still seen there.
 */
#include "tests/wine/walk_model.h"

#include <wchar.h>

#include <optional>

#include "tests/bed/bed.h"
#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

// The driver's buffers, in bytes or characters as the registry functions count them.
const size_t ServiceBufferBytes = 2048;
const size_t PortNameBufferBytes = 1024;
const size_t MapNameChars = 1024;
const size_t MapDataBytes = 2048;
const size_t DevicePrefixChars = 1024;

struct StoredValue {
  bool Present = false;
  DWORD Type = REG_NONE;
  std::vector<uint8_t> Bytes;
};

// Asks for the size first, then for the data. A value that is missing, or that grew between the
// two calls, comes back with Present false.
StoredValue QueryStored(HKEY key, const wchar_t* name) {
  StoredValue value;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, NULL, &value.Type, NULL, &bytes) != ERROR_SUCCESS)
    return value;
  value.Bytes.resize(bytes);
  value.Present =
      RegQueryValueExW(key, name, NULL, &value.Type, value.Bytes.data(), &bytes) == ERROR_SUCCESS;
  // The second call reports the length it really wrote, which can be less than the first one said.
  value.Bytes.resize(bytes);
  return value;
}

// The text the driver gets from `bytes` in a buffer of `bufferBytes`: none when the data does
// not fit, or fills the buffer without a terminator; else up to the first terminator.
std::optional<std::wstring> TextIn(const std::vector<uint8_t>& bytes, size_t bufferBytes) {
  if (bytes.size() > bufferBytes)
    return std::nullopt;
  std::wstring text;
  // An odd last byte is dropped: 5 bytes give 2 characters.
  size_t chars = bytes.size() / 2;
  for (size_t i = 0; i < chars; ++i) {
    wchar_t c = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (c == L'\0')
      return text;
    text += c;
  }
  // No terminator was found: in a 1024-byte buffer 512 characters leave no room for one, while 511
  // pass.
  if (chars == bufferBytes / 2)
    return std::nullopt;
  return text;
}

std::optional<std::wstring> RegSzIn(const StoredValue& value, size_t bufferBytes) {
  if (!value.Present || value.Type != REG_SZ)
    return std::nullopt;
  return TextIn(value.Bytes, bufferBytes);
}

struct Instance {
  StoredValue Service;
  bool HasParameters = false;
  StoredValue PortName;
};

struct MapEntry {
  std::wstring Name;
  StoredValue Data;
};

std::vector<Instance> ReadInstances(HKEY enumerationKey) {
  std::vector<Instance> instances;
  for (DWORD index = 0;; ++index) {
    wchar_t name[512];
    // Reset on every turn, because RegEnumKeyExW overwrites it with the length of the name.
    DWORD chars = 512;
    if (RegEnumKeyExW(enumerationKey, index, name, &chars, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
      return instances;
    Instance instance;
    HKEY key = NULL;
    if (RegOpenKeyExW(enumerationKey, name, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      instance.Service = QueryStored(key, L"Service");
      HKEY parameters = NULL;
      if (RegOpenKeyExW(key, L"Device Parameters", 0, KEY_QUERY_VALUE, &parameters) ==
          ERROR_SUCCESS) {
        instance.HasParameters = true;
        instance.PortName = QueryStored(parameters, L"PortName");
        RegCloseKey(parameters);
      }
      RegCloseKey(key);
    }
    // An instance whose key did not open is added too, with its defaults; PredictInit passes over
    // it.
    instances.push_back(instance);
  }
}

std::vector<MapEntry> ReadMap(HKEY map) {
  std::vector<MapEntry> entries;
  // Room for the longest value name that the registry allows, 16383 characters.
  std::vector<wchar_t> name(32768);
  std::vector<uint8_t> data(1 << 16);
  for (DWORD index = 0;; ++index) {
    DWORD nameChars = static_cast<DWORD>(name.size());
    DWORD dataBytes = static_cast<DWORD>(data.size());
    MapEntry entry;
    if (RegEnumValueW(map, index, name.data(), &nameChars, NULL, &entry.Data.Type, data.data(),
                      &dataBytes) != ERROR_SUCCESS)
      return entries;
    entry.Name.assign(name.data(), nameChars);
    entry.Data.Present = true;
    entry.Data.Bytes.assign(data.begin(), data.begin() + dataBytes);
    entries.push_back(entry);
  }
}

bool IsAsciiSpace(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

} // namespace

// The first three characters are not checked: "COM61" and "LPT61" both give 61, and "COM 12x"
// gives 12.
int PortNumberOf(const std::wstring& portName) {
  if (portName.size() <= 3)
    return 0;
  size_t i = 3;
  while (i < portName.size() && IsAsciiSpace(portName[i]))
    ++i;
  bool negative = i < portName.size() && portName[i] == L'-';
  if (i < portName.size() && (portName[i] == L'-' || portName[i] == L'+'))
    ++i;
  long long n = 0;
  for (; i < portName.size() && portName[i] >= L'0' && portName[i] <= L'9'; ++i) {
    n = n * 10 + (portName[i] - L'0');
    // Checked after each digit, so n cannot overflow; leading zeros do not count towards the
    // limit.
    if (n > 99999999)
      return 0;
  }
  return negative ? 0 : static_cast<int>(n);
}

// A negative requestedId means that any display will do.
InitPrediction PredictInit(int32_t requestedId, const DisplayAnswers& displays) {
  InitPrediction prediction = {nullptr, 0, {}};
  HKEY enumerationKey = NULL, mapKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EnumerationKeyPath, 0, KEY_READ, &enumerationKey) !=
      ERROR_SUCCESS) {
    prediction.Text = EnumerationMissing;
    return prediction;
  }
  std::vector<Instance> instances = ReadInstances(enumerationKey);
  RegCloseKey(enumerationKey);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SerialMapPath, 0, KEY_READ, &mapKey) != ERROR_SUCCESS) {
    prediction.Text = SerialMapMissing;
    return prediction;
  }
  std::vector<MapEntry> map = ReadMap(mapKey);
  RegCloseKey(mapKey);

  int candidate = 0;
  bool found = false;
  bool openFailed = false; // without an ID: a candidate's port that did not open was passed over
  for (const Instance& instance : instances) {
    std::optional<std::wstring> service = RegSzIn(instance.Service, ServiceBufferBytes);
    if (!service || !instance.HasParameters)
      continue;
    std::optional<std::wstring> portName = RegSzIn(instance.PortName, PortNameBufferBytes);
    if (!portName)
      continue;
    for (const MapEntry& entry : map) {
      // A name or data too long for the driver's buffers ends its scan of the map.
      if (entry.Name.size() + 1 > MapNameChars || entry.Data.Bytes.size() > MapDataBytes)
        break;
      // Unlike Service and PortName, the data's registry type is not checked here.
      std::optional<std::wstring> data = TextIn(entry.Data.Bytes, MapDataBytes);
      if (!data || _wcsicmp(data->c_str(), portName->c_str()) != 0)
        continue;
      // The first value with the port decides.
      std::wstring prefix = L"\\Device\\" + *service;
      int number = PortNumberOf(*portName);
      // The prefix needs its terminator too: with the 8 characters of "\Device\", a service name
      // of 1015 characters fits and one of 1016 does not.
      if (prefix.size() + 1 <= DevicePrefixChars &&
          _wcsnicmp(entry.Name.c_str(), prefix.c_str(), prefix.size()) == 0 && number > 0) {
        candidate = number;
        if (requestedId < 0) {
          // Being listed in displays is enough here, even with the answer -1: the port opens and
          // no ID is asked for.
          found = displays.count(number) != 0;
          openFailed = openFailed || !found;
        } else {
          prediction.Probed.push_back(number);
          auto display = displays.find(number);
          found = display != displays.end() && display->second == requestedId;
        }
      }
      // Reached even when the prefix or number did not fit, so a later value with the same port
      // cannot rescue this instance.
      break;
    }
    if (found)
      break;
  }

  if (!found) {
    // With an ID, a nonzero candidate means that at least one port was probed; openFailed is set
    // only without one.
    prediction.Text = requestedId >= 0 && candidate != 0 ? IdNotFound
                      : openFailed                       ? PortBusy
                                                         : NoPorts;
  } else {
    // The walk stopped at the instance that set found, so candidate still holds its port.
    prediction.OpenedCom = candidate;
  }
  return prediction;
}
