// The program ends with no thread of its own but the main one. Under Wine, a thread that is
// ending, or whose wait another thread's end satisfies, at the moment the process exits can
// crash the process with SIGSEGV after its tests have passed (1 run in about 1,900 under load):
// the wineserver's signal that ends the process's threads reaches it in the middle of its own
// ending. GoogleTest starts such a thread at a thread's first SCOPED_TRACE or
// ASSERT_NO_FATAL_FAILURE (it waits for the thread to end, to free that thread's trace stack or
// result reporter), so the test programs use neither (BED_CASE in bed_test.h names a case in
// their place). This check, after the last test of a run that passed, fails when a thread that
// this program started still runs. Each program that lists this file among its sources has it.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <sstream>
#include <string>

namespace {

// The threads of this process but the calling one whose start address lies in this program's
// own image (the system's own threads, such as a loader's workers, start elsewhere), as text.
std::string ThreadsOfThisProgram() {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const int StartAddressClass = 9; // ThreadQuerySetWin32StartAddress
  const QueryThread query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  const BYTE* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(NULL));
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  const BYTE* imageEnd = image + nt->OptionalHeader.SizeOfImage;
  std::ostringstream found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !query)
    return "(threads cannot be listed)";
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() ||
        entry.th32ThreadID == GetCurrentThreadId())
      continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    const BYTE* start = nullptr;
    if (thread) {
      query(thread, StartAddressClass, &start, sizeof start, NULL);
      CloseHandle(thread);
    }
    if (start >= image && start < imageEnd)
      found << " thread " << entry.th32ThreadID << " started at +0x" << std::hex << (start - image)
            << std::dec;
  }
  CloseHandle(snapshot);
  return found.str();
}

class NoThreadAtExit : public testing::Environment {
public:
  void TearDown() override {
    // A skip or a failure reported to GoogleTest starts such a thread as well: then the run is
    // not a pass that could turn red at its exit.
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (run.skipped_test_count() > 0 || run.failed_test_count() > 0)
      return;
    EXPECT_EQ(ThreadsOfThisProgram(), "")
        << "threads that this program started still run as it exits";
  }
};

testing::Environment* const CheckedAtExit = testing::AddGlobalTestEnvironment(new NoThreadAtExit);

} // namespace
