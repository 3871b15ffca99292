/*
 * Draws a random set of registry contents, writes it to the real registry, takes it out again and
 * prints it for a failure message. Service and port texts are drawn first, Encode turns them into
 * typed raw bytes, and GenerateLayout collects these in a plain structure without touching the
 * registry. Installing, removing and describing work from that structure, so it must stay
 * unchanged between InstallLayout and RemoveLayout. The random numbers come from the caller's
 * generator, so an added, dropped or reordered draw changes the layouts that a given seed yields.
 */
#include "tests/wine/registry_layout.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/bed/bed.h"

namespace {

using Random = std::mt19937;

int Below(Random& random, int n) {
  return std::uniform_int_distribution<int>(0, n - 1)(random);
}

// Below gives 0 to 99, so 4 percent is true for 0, 1, 2 and 3; 0 is never true and 100 always.
bool Chance(Random& random, int percent) {
  return Below(random, 100) < percent;
}

// Also takes a braced list, whose array lives only until the end of the calling expression: copy
// the item, do not keep the reference.
template <class T, size_t N> const T& Pick(Random& random, const T (&items)[N]) {
  return items[Below(random, static_cast<int>(N))];
}

// Characters for junk: ASCII of every kind, and wide characters that are neither white space
// nor digits in any script.
wchar_t JunkChar(Random& random) {
  static const wchar_t wide[] = {0x00E9, 0x0100, 0x20AC, 0x4E2D, 0xD800, 0xDFFF, 0xFFFD, 0xFFFF};
  // Starting at 1 keeps zero out, so junk never holds a terminator; Encode adds those.
  return Chance(random, 80) ? static_cast<wchar_t>(1 + Below(random, 127)) : Pick(random, wide);
}

std::wstring Junk(Random& random, int maxChars) {
  std::wstring text;
  for (int i = Below(random, maxChars + 1); i > 0; --i)
    text += JunkChar(random);
  return text;
}

std::wstring ChangeCase(Random& random, std::wstring text) {
  for (wchar_t& c : text) {
    if (Chance(random, 50))
      c = static_cast<wchar_t>(iswupper(c) ? towlower(c) : towupper(c));
  }
  return text;
}

int PickCom(Random& random) {
  static const int unplugged[] = {75, 9999, 99999999};
  return Chance(random, 80) ? Pick(random, FuzzDisplayComs) : Pick(random, unplugged);
}

// Draws 12 to 23, half of them, give a plain name; each odd form gets one in 24.
std::wstring PortNameText(Random& random) {
  std::wstring n = std::to_wstring(PickCom(random));
  switch (Below(random, 24)) {
  case 0:
    return L"com" + n;
  case 1:
    return L"COM " + n;
  case 2:
    return L"COM\t+" + n;
  case 3:
    return L"COM" + n + L"\\..\\..\\Windows";
  case 4:
    return L"COM" + n + L":";
  case 5:
    return L"COM00" + n;
  case 6:
    return L"COM-" + n;
  case 7:
    // 4294967297 is 2 to the 32nd plus 1, which becomes 1 when cut to 32 bits.
    return Pick(random, {L"COM", L"COM0", L"COM99999999999", L"COMx", L"CO", L"", L"COM+",
                         L"COM4294967297", L"COM123456789"});
  case 8:
    return L"XYZ" + n;
  case 9:
    return L"COM" + n + Junk(random, 12);
  case 10:
    return Junk(random, 12);
  // The digits of n cancel out, leaving 508 to 517 characters in total. PickCom gives at most 8
  // digits, so the unsigned subtraction cannot wrap.
  case 11: // around the 1024-byte PortName buffer: 511 characters and a terminator fill it
    return L"COM" + n + std::wstring(505 + Below(random, 10) - n.size(), L'x');
  default:
    return L"COM" + n;
  }
}

std::wstring ServiceText(Random& random) {
  switch (Below(random, 10)) {
  case 0:
    return ChangeCase(random, TestService);
  case 1:
    return L"otherser";
  case 2:
    return Junk(random, 20);
  case 3: // around the prefix bound (1015 characters fit) and the 2048-byte buffer (1023)
    // Lengths run from 1012 to 1027, which meets both bounds from below and above.
    return std::wstring(1012 + Below(random, 16), L's');
  default:
    return TestService;
  }
}

// Low byte first, as Windows stores UTF-16. No terminator is added; callers append one where they
// want it.
void Append(std::vector<uint8_t>& bytes, const std::wstring& text) {
  for (wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
}

// The text as a value: mostly a terminated REG_SZ, else of another type, without its
// terminator, cut at an odd byte, with a terminator inside, or empty.
RawValue Encode(Random& random, const std::wstring& text) {
  static const DWORD otherTypes[] = {REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD, REG_NONE};
  RawValue value = {
      true, Chance(random, 85) ? static_cast<DWORD>(REG_SZ) : Pick(random, otherTypes), {}};
  // Forms 4 to 19 are terminated text. Form 3 only lacks the terminator, form 1 also loses a byte
  // (COM71 becomes 9 bytes), form 2 ends empty, and form 0 with two characters or fewer is just
  // unterminated.
  int form = Below(random, 20);
  if (form == 0 && text.size() > 2) { // a terminator inside
    // COM71 becomes CO, a zero, M71 and a zero: 14 bytes. The zeros are added as characters, since
    // a literal holding only a zero would convert to an empty string.
    Append(value.Bytes, text.substr(0, text.size() / 2) + L'\0' + text.substr(text.size() / 2));
    Append(value.Bytes, std::wstring(1, L'\0'));
  } else {
    Append(value.Bytes, text);
    if (form >= 4) // else unterminated
      Append(value.Bytes, std::wstring(1, L'\0'));
  }
  if (form == 1 && !value.Bytes.empty())
    value.Bytes.pop_back(); // odd length
  if (form == 2)
    value.Bytes.clear();
  return value;
}

RawValue Missing() {
  return {false, REG_NONE, {}};
}

// A PortName of a good port that fills its 1024-byte buffer exactly, or one character less,
// without a terminator: the first does not fit, the second does.
RawValue BoundaryPortName(Random& random) {
  std::wstring text = L"COM" + std::to_wstring(PickCom(random));
  // COM71 with 507 fillers is 512 characters, 1024 bytes; with 506 it is 1022 bytes.
  text.resize(Chance(random, 50) ? 512 : 511, L'x');
  RawValue value = {true, REG_SZ, {}};
  Append(value.Bytes, text);
  return value;
}

// The digits come first, so the optional suffix cannot disturb the order of the instances.
std::wstring InstanceKeyName(Random& random, int index) {
  wchar_t number[8];
  std::swprintf(number, 8, L"%04d", index); // the registry lists subkeys in name order
  std::wstring name = number;
  if (Chance(random, 10))
    name += L"&" + std::wstring(static_cast<size_t>(1 + Below(random, 200)), L'k');
  return name;
}

MapValue MapValueFor(Random& random, const std::wstring& service, const std::wstring& portName) {
  std::wstring name = L"\\Device\\";
  switch (Below(random, 25)) {
  case 0:
  case 1:
    name += L"AnotherSerial";
    break;
  case 2:
  case 3:
    name += ChangeCase(random, service);
    break;
  case 4: // longer than the 1024-character name buffer: ends the scan
    name += service + std::wstring(1030, L'n');
    break;
  default:
    name += service;
  }
  // Numbers can repeat, so two entries may share a name, of which the registry holds only one
  // value.
  name += std::to_wstring(Below(random, 100));
  std::wstring data = Chance(random, 80) ? portName : ChangeCase(random, portName);
  if (Chance(random, 10))
    data = PortNameText(random);
  RawValue value = Encode(random, data);
  if (Chance(random, 2)) { // longer than the 2048-byte data buffer: ends the scan
    value.Bytes.clear();
    Append(value.Bytes, data + std::wstring(1100, L'd') + L'\0');
  }
  return {name, value};
}

void WriteValue(const std::wstring& keyPath, const wchar_t* name, const RawValue& value) {
  if (!value.Present)
    return;
  // One non-zero character after the counted bytes, so that the registry does not add a
  // terminator of its own to a text stored without one.
  std::vector<uint8_t> stored = value.Bytes;
  // The size passed below leaves these four bytes out: they lie behind the value without being
  // part of it. They also give data() real memory to point at when the value is empty.
  stored.push_back('X');
  stored.push_back(0);
  stored.push_back('X');
  stored.push_back(0);
  SetRawValue(keyPath, name, value.Type, stored.data(), static_cast<DWORD>(value.Bytes.size()));
}

// maxChars counts characters of the input, not of the output: 0x00E9 alone prints as six.
std::string Narrow(const std::wstring& text, size_t maxChars = 60) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < maxChars; ++i) {
    wchar_t c = text[i];
    char escaped[12];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escaped, sizeof escaped, "\\x%04X", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  if (text.size() > maxChars)
    out += "...(" + std::to_string(text.size()) + " chars)";
  return out;
}

std::string DescribeValue(const RawValue& value) {
  if (!value.Present)
    return "missing";
  std::wstring text;
  // Undoes Append. An odd last byte is left out, so 9 bytes show 4 characters.
  for (size_t i = 0; i + 1 < value.Bytes.size(); i += 2)
    text += static_cast<wchar_t>(value.Bytes[i] | value.Bytes[i + 1] << 8);
  return "type " + std::to_string(value.Type) + ", " + std::to_string(value.Bytes.size()) +
         " bytes \"" + Narrow(text) + "\"";
}

} // namespace

RegistryLayout GenerateLayout(Random& random) {
  RegistryLayout layout = {!Chance(random, 4), !Chance(random, 2), {}, {}};
  int instances = Chance(random, 10) ? 0 : 1 + Below(random, 4);
  for (int i = 0; i < instances; ++i) {
    // Both texts are drawn once and shared by the instance and its map values; otherwise the two
    // would hardly ever match.
    std::wstring service = ServiceText(random);
    std::wstring portName = PortNameText(random);
    InstanceLayout instance = {
        InstanceKeyName(random, i), Chance(random, 92) ? Encode(random, service) : Missing(),
        Chance(random, 92), Chance(random, 92) ? Encode(random, portName) : Missing()};
    // Replaces even a missing PortName, while the map values below still use the earlier text.
    if (Chance(random, 5))
      instance.PortName = BoundaryPortName(random);
    layout.Instances.push_back(instance);
    for (int v = Chance(random, 80) ? 1 + Below(random, 2) : 0; v > 0; --v)
      layout.MapValues.push_back(MapValueFor(random, service, portName));
  }
  // Up to two more map values that belong to no instance.
  for (int v = Below(random, 3); v > 0; --v)
    layout.MapValues.push_back(MapValueFor(random, ServiceText(random), PortNameText(random)));
  return layout;
}

void InstallLayout(const RegistryLayout& layout) {
  if (layout.HasEnumerationKey) {
    CreateRegistryKey(EnumerationKeyPath);
    for (const InstanceLayout& instance : layout.Instances) {
      std::wstring path = std::wstring(EnumerationKeyPath) + L"\\" + instance.KeyName;
      CreateRegistryKey(path);
      WriteValue(path, L"Service", instance.Service);
      if (instance.HasParameters) {
        std::wstring parameters = path + L"\\Device Parameters";
        CreateRegistryKey(parameters);
        WriteValue(parameters, L"PortName", instance.PortName);
      }
    }
  }
  for (const MapValue& value : layout.MapValues)
    WriteValue(SerialMapPath, value.Name.c_str(), value.Data);
  // Takes the values just written away with the key, and expects that the key was there.
  if (!layout.HasSerialMap) {
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, SerialMapPath), ERROR_SUCCESS);
  }
}

void RemoveLayout(const RegistryLayout& layout) {
  HKEY map = NULL;
  // Opens the map, or creates it again if InstallLayout deleted it.
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, SerialMapPath, 0, NULL, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                  NULL, &map, NULL);
  // Results are ignored because a value may be gone already, through a repeated name or a deleted
  // map.
  for (const MapValue& value : layout.MapValues)
    RegDeleteValueW(map, value.Name.c_str());
  RegCloseKey(map);
  ResetRegistry();
}

// Reads only the structure, so it still works after RemoveLayout. Instances and map values are
// listed even when their key is reported absent.
std::string DescribeLayout(const RegistryLayout& layout) {
  std::string text = layout.HasEnumerationKey ? "" : "no enumeration key; ";
  text += layout.HasSerialMap ? "" : "no serial device map; ";
  for (const InstanceLayout& instance : layout.Instances) {
    text += "\n  instance " + Narrow(instance.KeyName) + ": Service " +
            DescribeValue(instance.Service) +
            (instance.HasParameters ? "; PortName " + DescribeValue(instance.PortName)
                                    : "; no Device Parameters");
  }
  for (const MapValue& value : layout.MapValues)
    text += "\n  map " + Narrow(value.Name) + " = " + DescribeValue(value.Data);
  return text;
}
