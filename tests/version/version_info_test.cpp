// The version resources of KORVANE.dll and korvane-demo.exe as Explorer's Properties read
// them (GetFileVersionInfoW, VerQueryValueW), and korvane-demo.exe --version: each must say
// what the project's CMake says. The Windows version that their PE headers ask for, and the
// demo's manifest: that it runs as the user who starts it, on the Windows versions that the
// README names.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file beside this test program, as the build puts every Windows program and the DLL.
std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

struct VersionInfo {
  std::vector<BYTE> Data;

  // The fixed part, or NULL when there is none.
  const VS_FIXEDFILEINFO* Fixed() {
    void* value = NULL;
    UINT size = 0;
    if (!VerQueryValueW(Data.data(), L"\\", &value, &size) || size < sizeof(VS_FIXEDFILEINFO))
      return NULL;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // One string of the first language the resource lists, or "(missing)".
  std::wstring Text(const wchar_t* name) {
    struct Translation {
      WORD Language;
      WORD CodePage;
    }* translation = NULL;
    UINT size = 0;
    if (!VerQueryValueW(Data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation))
      return L"(missing)";
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->Language,
             translation->CodePage, name);
    wchar_t* text = NULL;
    if (!VerQueryValueW(Data.data(), path, reinterpret_cast<void**>(&text), &size))
      return L"(missing)";
    return std::wstring(text);
  }
};

VersionInfo ReadVersionInfo(const std::wstring& path) {
  VersionInfo info;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) {
    ADD_FAILURE() << "no version resource (error " << GetLastError() << ")";
    return info;
  }
  info.Data.resize(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, info.Data.data())) {
    ADD_FAILURE() << "GetFileVersionInfoW failed (error " << GetLastError() << ")";
    info.Data.clear();
  }
  return info;
}

struct ShippedFile {
  const wchar_t* File;
  const wchar_t* InternalName;
  const wchar_t* Description;
  DWORD FileType;
};

void ExpectVersionResource(const ShippedFile& file) {
  const std::string in = "in " + std::string(file.File, file.File + wcslen(file.File));
  VersionInfo info = ReadVersionInfo(BesideThisProgram(file.File));
  ASSERT_FALSE(info.Data.empty()) << in;

  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_TRUE(fixed != NULL) << in;
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu) << in;
  const DWORD high = MAKELONG(KORVANE_VERSION_MINOR, KORVANE_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, KORVANE_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high) << in;
  EXPECT_EQ(fixed->dwFileVersionLS, low) << in;
  EXPECT_EQ(fixed->dwProductVersionMS, high) << in;
  EXPECT_EQ(fixed->dwProductVersionLS, low) << in;
  EXPECT_EQ(fixed->dwFileType, file.FileType) << in;

  EXPECT_EQ(info.Text(L"FileVersion"), L"" KORVANE_VERSION) << in;
  EXPECT_EQ(info.Text(L"ProductVersion"), L"" KORVANE_VERSION) << in;
  EXPECT_EQ(info.Text(L"FileDescription"), file.Description) << in;
  EXPECT_EQ(info.Text(L"ProductName"), L"" KORVANE_PRODUCT) << in;
  EXPECT_EQ(info.Text(L"OriginalFilename"), file.File) << in;
  EXPECT_EQ(info.Text(L"InternalName"), file.InternalName) << in;
  EXPECT_EQ(info.Text(L"CompanyName"), L"" KORVANE_COMPANY) << in;
  EXPECT_EQ(info.Text(L"LegalCopyright"), L"" KORVANE_COPYRIGHT) << in;
}

TEST(VersionResource, CopyrightNamesTheMitLicense) {
  EXPECT_NE(std::string(KORVANE_COPYRIGHT).find("MIT License"), std::string::npos)
      << KORVANE_COPYRIGHT;
}

TEST(VersionResource, OfTheDll) {
  ExpectVersionResource(
      {L"" KORVANE_DLL_FILE, L"" KORVANE_DLL_NAME, L"" KORVANE_DLL_DESCRIPTION, VFT_DLL});
}

TEST(VersionResource, OfTheDemo) {
  ExpectVersionResource(
      {L"" KORVANE_DEMO_FILE, L"" KORVANE_DEMO_NAME, L"" KORVANE_DEMO_DESCRIPTION, VFT_APP});
}

// Runs `commandLine` and returns its standard output with Windows line ends turned into '\n'.
std::string StandardOutputOf(std::wstring commandLine, DWORD& exitCode) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return "";
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  BOOL started =
      CreateProcessW(NULL, &commandLine[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
  CloseHandle(writeEnd);
  std::string output;
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed (error " << GetLastError() << ")";
  } else {
    char buffer[256];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, NULL) && n > 0) {
      for (DWORD i = 0; i < n; ++i) {
        if (buffer[i] != '\r')
          output += buffer[i];
      }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  return output;
}

TEST(VersionOption, TheDemoPrintsItsNameAndVersion) {
  DWORD exitCode = 99;
  std::string output = StandardOutputOf(
      L"\"" + BesideThisProgram(L"" KORVANE_DEMO_FILE) + L"\" --version", exitCode);
  EXPECT_EQ(output, KORVANE_DEMO_NAME " " KORVANE_VERSION "\n");
  EXPECT_EQ(exitCode, 0u);
}

// The PE header's versions as the file on disk has them: the loader refuses a program whose
// subsystem version is newer than the running Windows, and an older one claims that it runs
// where its imports (SRW locks and condition variables, from Windows Vista on) do not exist.
struct WindowsVersions {
  WORD Subsystem[2];
  WORD OperatingSystem[2];
};

WindowsVersions ReadWindowsVersions(const std::wstring& path) {
  WindowsVersions versions = {{0, 0}, {0, 0}};
  std::ifstream file(path.c_str(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) {
    ADD_FAILURE() << "cannot read the file";
    return versions;
  }
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      bytes.size() < static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS)) {
    ADD_FAILURE() << "no PE header";
    return versions;
  }
  // The files beside this program are of its own width: PE32 for x86, PE32+ for x64.
  const IMAGE_NT_HEADERS* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + dos->e_lfanew);
  EXPECT_EQ(nt->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
#ifdef _WIN64
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#else
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#endif
  versions.Subsystem[0] = nt->OptionalHeader.MajorSubsystemVersion;
  versions.Subsystem[1] = nt->OptionalHeader.MinorSubsystemVersion;
  versions.OperatingSystem[0] = nt->OptionalHeader.MajorOperatingSystemVersion;
  versions.OperatingSystem[1] = nt->OptionalHeader.MinorOperatingSystemVersion;
  return versions;
}

TEST(PeHeader, TheDllAndTheDemoAskForWindowsVista) {
  for (const wchar_t* name : {L"" KORVANE_DLL_FILE, L"" KORVANE_DEMO_FILE}) {
    const std::string file(name, name + wcslen(name));
    WindowsVersions versions = ReadWindowsVersions(BesideThisProgram(name));
    EXPECT_EQ(versions.Subsystem[0], 6) << "subsystem " << versions.Subsystem[0] << "."
                                        << versions.Subsystem[1] << ", wanted 6.0 in " << file;
    EXPECT_EQ(versions.Subsystem[1], 0) << file;
    EXPECT_EQ(versions.OperatingSystem[0], 6)
        << "operating system " << versions.OperatingSystem[0] << "." << versions.OperatingSystem[1]
        << ", wanted 6.0 in " << file;
    EXPECT_EQ(versions.OperatingSystem[1], 0) << file;
  }
}

// The Windows versions that the README names, each with the id that a manifest's supportedOS
// gives it.
struct SupportedWindows {
  const char* Name;
  GUID Id;
};
const SupportedWindows NamedInTheReadme[] = {
    {"Windows Vista",
     {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}}},
    {"Windows 7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
    {"Windows 8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
    {"Windows 8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
    {"Windows 10 and 11",
     {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
};
const size_t NamedInTheReadmeCount = sizeof NamedInTheReadme / sizeof NamedInTheReadme[0];

// The id as a manifest writes it: {e2011457-1546-43c5-a5fe-008deee3d3f0}.
std::string ManifestText(const GUID& id) {
  char text[40];
  snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
           static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
           id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The text of the program's manifest, resource 1 of type RT_MANIFEST, read from the file as
// data; empty, with a failure, when there is none.
std::string ManifestResourceOf(const std::wstring& path) {
  HMODULE file = LoadLibraryExW(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!file) {
    ADD_FAILURE() << "cannot load the file as data (error " << GetLastError() << ")";
    return "";
  }
  std::string text;
  HRSRC found = FindResourceW(file, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  HGLOBAL loaded = found ? LoadResource(file, found) : NULL;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : NULL;
  if (!bytes)
    ADD_FAILURE() << "no manifest resource (RT_MANIFEST 1), error " << GetLastError();
  else
    text.assign(bytes, SizeofResource(file, found));
  FreeLibrary(file);
  return text;
}

TEST(Manifest, TheDemoRunsAsTheUserOnTheWindowsVersionsTheReadmeNames) {
  std::string manifest = ManifestResourceOf(BesideThisProgram(L"" KORVANE_DEMO_FILE));
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(Occurrences(manifest, "<requestedExecutionLevel level=\"asInvoker\""), 1u)
      << "wanted one requestedExecutionLevel asInvoker in\n"
      << manifest;
  EXPECT_EQ(Occurrences(manifest, "<supportedOS "), NamedInTheReadmeCount)
      << "wanted one supportedOS for each version the README names, in\n"
      << manifest;
  for (const SupportedWindows& windows : NamedInTheReadme) {
    EXPECT_EQ(Occurrences(manifest, "<supportedOS Id=\"" + ManifestText(windows.Id) + "\"/>"), 1u)
        << windows.Name << " (" << ManifestText(windows.Id) << ") is not named once in\n"
        << manifest;
  }
}

// The same manifest as Windows' loader reads it when it starts the program: an activation
// context made from the resource, its run level and its supported versions.
TEST(Manifest, WindowsReadsTheDemosRunLevelAndVersions) {
  const std::wstring demo = BesideThisProgram(L"" KORVANE_DEMO_FILE);
  ACTCTXW request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = demo.c_str();
  request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  struct ActivationContext {
    HANDLE Handle;
    ~ActivationContext() {
      if (Handle != INVALID_HANDLE_VALUE)
        ReleaseActCtx(Handle);
    }
  } made = {CreateActCtxW(&request)};
  const HANDLE context = made.Handle;
  ASSERT_NE(context, INVALID_HANDLE_VALUE)
      << "Windows does not read the demo's manifest (error " << GetLastError() << ")";

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel = {};
  SIZE_T written = 0;
  EXPECT_TRUE(QueryActCtxW(0, context, NULL, RunlevelInformationInActivationContext, &runLevel,
                           sizeof runLevel, &written))
      << "error " << GetLastError();
  EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER)
      << "run level " << runLevel.RunLevel << ", wanted " << ACTCTX_RUN_LEVEL_AS_INVOKER
      << " (as invoker)";
  EXPECT_EQ(runLevel.UiAccess, 0u);

  // The elements' layout grew in newer Windows headers: each id is looked for in the answer
  // as a whole.
  std::vector<BYTE> compatibility(1024);
  ASSERT_TRUE(QueryActCtxW(0, context, NULL, CompatibilityInformationInActivationContext,
                           compatibility.data(), compatibility.size(), &written))
      << "error " << GetLastError();
  compatibility.resize(written);
  DWORD count = 0;
  ASSERT_GE(compatibility.size(), sizeof count);
  memcpy(&count, compatibility.data(), sizeof count);
  EXPECT_EQ(count, NamedInTheReadmeCount)
      << "Windows reads " << count << " supported versions, wanted " << NamedInTheReadmeCount;
  for (const SupportedWindows& windows : NamedInTheReadme) {
    const BYTE* id = reinterpret_cast<const BYTE*>(&windows.Id);
    bool found = std::search(compatibility.begin(), compatibility.end(), id, id + sizeof(GUID)) !=
                 compatibility.end();
    EXPECT_TRUE(found) << windows.Name << " (" << ManifestText(windows.Id)
                       << ") is not among the versions that Windows reads";
  }
}

// The demo's manifest names the program with the project's version in four parts, as its version
// resource's FILEVERSION has it, and with the processor of its own build; Windows reads both from
// it when it starts the program.
TEST(Manifest, TheDemosIdentityHasTheProjectsVersionAndItsOwnProcessor) {
  const std::string version = std::to_string(KORVANE_VERSION_MAJOR) + "." +
                              std::to_string(KORVANE_VERSION_MINOR) + "." +
                              std::to_string(KORVANE_VERSION_PATCH) + ".0";
  const std::string processor = sizeof(void*) == 8 ? "amd64" : "x86";
  const std::wstring demo = BesideThisProgram(L"" KORVANE_DEMO_FILE);
  std::string manifest = ManifestResourceOf(demo);
  ASSERT_FALSE(manifest.empty());
  const size_t identity = manifest.find("<assemblyIdentity ");
  ASSERT_NE(identity, std::string::npos) << manifest;
  const std::string element = manifest.substr(identity, manifest.find("/>", identity) - identity);
  EXPECT_EQ(Occurrences(element, " version=\"" + version + "\""), 1u)
      << "wanted version " << version << " in " << element;
  EXPECT_EQ(Occurrences(element, " processorArchitecture=\"" + processor + "\""), 1u)
      << "wanted processor " << processor << " in " << element;

  ACTCTXW request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = demo.c_str();
  request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE)
      << "Windows does not read the demo's manifest (error " << GetLastError() << ")";
  // The program's own assembly is the first of the context; its identity is one text, such as
  // KORVANE.korvane-demo,processorArchitecture="x86",type="win32",version="1.0.0.0".
  std::vector<BYTE> detail(4096);
  DWORD index = 1;
  SIZE_T written = 0;
  BOOL read = QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext,
                           detail.data(), detail.size(), &written);
  DWORD error = GetLastError();
  ReleaseActCtx(context);
  ASSERT_TRUE(read) << "error " << error;
  const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION* assembly =
      reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(detail.data());
  ASSERT_NE(assembly->lpAssemblyEncodedAssemblyIdentity, nullptr);
  std::wstring wide(assembly->lpAssemblyEncodedAssemblyIdentity);
  const std::string encoded(wide.begin(), wide.end());
  EXPECT_EQ(Occurrences(encoded, "version=\"" + version + "\""), 1u) << encoded;
  EXPECT_EQ(Occurrences(encoded, "processorArchitecture=\"" + processor + "\""), 1u) << encoded;
}

} // namespace
