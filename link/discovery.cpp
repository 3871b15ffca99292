#include "link/discovery.h"

#include <wchar.h>

#include "portable/registry_text.h"
#include "portable/text_list.h"
#include "link/serial_port.h"
#include "portable/commands.h"
#include "portable/usb_key.h"

namespace {

const wchar_t EnumerationKeyPath[] = KORVANE_ENUMERATION_KEY_W;
const wchar_t SerialMapPath[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Registry buffer sizes, in wide characters.
enum {
  ServiceChars = 2048 / sizeof(wchar_t),
  PortNameChars = 1024 / sizeof(wchar_t),
  MapNameChars = 1024,
  MapDataChars = 2048 / sizeof(wchar_t),
};

enum {
  DrainReadBytes = 128,
  // A device may send a burst after power-up or a key press; one that is still sending after
  // this many full reads (4 KiB) is streaming, and the probe goes on to the query regardless
  // rather than draining for ever.
  MaxDrainReads = 32,
};

// Reads a REG_SZ value into `text` (`textChars` wide characters), terminated. Returns false
// when the value is missing, of another type or too long for the buffer.
bool QueryText(HKEY key, const wchar_t* name, wchar_t* text, DWORD textChars) {
  DWORD type = 0;
  DWORD bytes = textChars * sizeof(wchar_t);
  LONG result = RegQueryValueExW(key, name, NULL, &type, reinterpret_cast<BYTE*>(text), &bytes);
  if (result != ERROR_SUCCESS || type != REG_SZ)
    return false;
  return TerminateRegistryText(text, textChars, bytes);
}

// Finds the serial device map value whose data is `portName` and judges it. Returns
// InstanceIsCandidate with `candidatePath` filled, or why the instance is passed over.
InstanceVerdict CheckSerialMap(HKEY serialMap, const wchar_t* service, const wchar_t* portName,
                               wchar_t* mapName, wchar_t* candidatePath) {
  wchar_t mapData[MapDataChars];
  for (DWORD index = 0;; ++index) {
    DWORD nameChars = MapNameChars;
    DWORD dataBytes = sizeof mapData;
    LONG result = RegEnumValueW(serialMap, index, mapName, &nameChars, NULL, NULL,
                                reinterpret_cast<BYTE*>(mapData), &dataBytes);
    if (result != ERROR_SUCCESS) {
      mapName[0] = L'\0';
      return InstancePortNotPresent;
    }
    // The data's type is not looked at; whatever it holds is compared as text.
    if (!TerminateRegistryText(mapData, MapDataChars, dataBytes) ||
        _wcsicmp(mapData, portName) != 0)
      continue;

    wchar_t prefix[DevicePrefixChars];
    long prefixLength = BuildDevicePrefix(service, prefix, DevicePrefixChars);
    if (prefixLength < 0 || _wcsnicmp(mapName, prefix, static_cast<size_t>(prefixLength)) != 0)
      return InstanceOtherDriver;
    // The caller's path keeps the latest candidate, so it changes only for a new one.
    wchar_t path[CandidatePathChars];
    if (!FormatCandidatePath(ParsePortNumber(portName), path, CandidatePathChars))
      return InstanceBadPortNumber;
    wcscpy(candidatePath, path);
    return InstanceIsCandidate;
  }
}

// Reads Service and PortName of the instance `name`, closing its keys before it returns.
// Returns InstanceIsCandidate when both were read, or where the instance falls short;
// `service` is filled for every result but InstanceKeyUnreadable and InstanceServiceMissing.
InstanceVerdict ReadInstance(HKEY enumerationKey, const wchar_t* name, wchar_t* service,
                             wchar_t* portName) {
  HKEY instanceKey;
  if (RegOpenKeyExW(enumerationKey, name, 0, KEY_QUERY_VALUE, &instanceKey) != ERROR_SUCCESS)
    return InstanceKeyUnreadable;
  InstanceVerdict verdict = InstanceServiceMissing;
  if (QueryText(instanceKey, L"Service", service, ServiceChars)) {
    verdict = InstanceParametersMissing;
    HKEY parametersKey;
    if (RegOpenKeyExW(instanceKey, L"Device Parameters", 0, KEY_QUERY_VALUE, &parametersKey) ==
        ERROR_SUCCESS) {
      bool havePortName = QueryText(parametersKey, L"PortName", portName, PortNameChars);
      RegCloseKey(parametersKey);
      verdict = havePortName ? InstanceIsCandidate : InstancePortNameMissing;
    }
  }
  RegCloseKey(instanceKey);
  return verdict;
}

} // namespace

namespace {

// Walks the instances under `enumerationKey`, checking each against `serialMap`, and calls
// `visit` for each until it returns true.
void WalkDeviceInstances(HKEY enumerationKey, HKEY serialMap, InstanceVisitor visit,
                         void* context) {
  wchar_t instanceName[InstanceNameChars];
  wchar_t service[ServiceChars];
  wchar_t portName[PortNameChars];
  wchar_t mapName[MapNameChars];
  wchar_t candidatePath[CandidatePathChars] = L"";
  static const wchar_t none[] = L"";

  for (DWORD index = 0;; ++index) {
    DWORD nameChars = InstanceNameChars;
    if (RegEnumKeyExW(enumerationKey, index, instanceName, &nameChars, NULL, NULL, NULL, NULL) !=
        ERROR_SUCCESS)
      return;

    DeviceInstance instance = {instanceName, none, none, none, none, InstanceKeyUnreadable};
    instance.Verdict = ReadInstance(enumerationKey, instanceName, service, portName);
    if (instance.Verdict != InstanceKeyUnreadable && instance.Verdict != InstanceServiceMissing)
      instance.Service = service;
    if (instance.Verdict == InstanceIsCandidate) {
      instance.PortName = portName;
      instance.Verdict = CheckSerialMap(serialMap, service, portName, mapName, candidatePath);
      instance.MapDeviceName = mapName;
      if (instance.Verdict == InstanceIsCandidate)
        instance.CandidatePath = candidatePath;
    }
    if (visit(&instance, context))
      return;
  }
}

} // namespace

namespace {

// The record of a probe or query about to start: `answer`, or `unused` when the caller wants
// none, with nothing got so far.
ProbeAnswer* StartAnswer(ProbeAnswer* answer, ProbeAnswer* unused) {
  ProbeAnswer* told = answer ? answer : unused;
  ProbeAnswer nothing = {{NoCallFailed, 0}, false, 0};
  *told = nothing;
  return told;
}

} // namespace

DiscoveryKeys FindDisplays(InstanceVisitor visit, void* context, WalkAgainCheck again,
                           Win32Failure* failure) {
  HKEY enumerationKey, serialMap;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, EnumerationKeyPath, 0, KEY_ENUMERATE_SUB_KEYS,
                              &enumerationKey);
  if (result != ERROR_SUCCESS) {
    ReportFailure(failure, CallRegOpenKeyExW, static_cast<DWORD>(result));
    return EnumerationKeyFailed;
  }
  result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SerialMapPath, 0, KEY_QUERY_VALUE, &serialMap);
  if (result != ERROR_SUCCESS) {
    RegCloseKey(enumerationKey);
    ReportFailure(failure, CallRegOpenKeyExW, static_cast<DWORD>(result));
    return SerialMapFailed;
  }
  do
    WalkDeviceInstances(enumerationKey, serialMap, visit, context);
  while (again && again(context));
  RegCloseKey(serialMap);
  RegCloseKey(enumerationKey);
  return DiscoveryKeysOpened;
}

bool ProbeDeviceId(const wchar_t* path, uint16_t* id, ProbeAnswer* answer, HANDLE* kept) {
  ProbeAnswer unused;
  ProbeAnswer* told = StartAnswer(answer, &unused);
  if (kept)
    *kept = INVALID_HANDLE_VALUE;
  HANDLE port = OpenDevicePort(path, &told->Failure);
  if (port == INVALID_HANDLE_VALUE)
    return false;

  uint8_t drained[DrainReadBytes];
  DWORD count = 0;
  for (int reads = 0; reads < MaxDrainReads; ++reads) {
    if (!ReceiveBytes(port, drained, sizeof drained, &count) || count != sizeof drained)
      break;
  }

  bool answered = QueryDeviceId(port, id, told);
  if (answered && kept)
    *kept = port;
  else
    ClosePort(port);
  return answered;
}

// The verdicts' texts in the order of InstanceVerdict.
const char VerdictTexts[] =
    "candidate\0"
    "passed over: its instance key cannot be opened\0"
    "passed over: it has no Service text\0"
    "passed over: it has no Device Parameters key\0"
    "passed over: it has no PortName text\0"
    "passed over: its port is not in the serial device map (unplugged)\0"
    "passed over: the serial device map serves its port through another driver\0"
    "passed over: its PortName holds no usable port number\0"
    "passed over: another session's display\0"
    "passed over: its port cannot be opened\0"
    "passed over";

const char* VerdictText(InstanceVerdict verdict) {
  const size_t last = InstancePortNotOpened + 1; // "passed over", for any other value
  return NthText(VerdictTexts, sizeof VerdictTexts,
                 static_cast<size_t>(verdict) < last ? static_cast<size_t>(verdict) : last);
}

bool QueryDeviceId(HANDLE port, uint16_t* id, ProbeAnswer* answer) {
  ProbeAnswer unused;
  ProbeAnswer* told = StartAnswer(answer, &unused);
  uint8_t query[MaxCommandBytes];
  DWORD queryBytes = static_cast<DWORD>(EncodeIdQuery(query));
  // A flush that fails after a whole write leaves the query sent: the answer decides.
  DWORD written = 0;
  Win32Failure failure;
  if (!WriteAndFlush(port, query, queryBytes, &written, &failure) && failure.Call == CallWriteFile)
    told->Failure = failure;
  told->QuerySent = told->Failure.Call == NoCallFailed && written == queryBytes;
  if (!told->QuerySent)
    return false;
  uint8_t bytes[2];
  DWORD count = 0;
  bool read = ReceiveBytes(port, bytes, sizeof bytes, &count, &told->Failure);
  told->AnswerBytes = count;
  if (!read || count != sizeof bytes)
    return false;
  *id = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return true;
}
