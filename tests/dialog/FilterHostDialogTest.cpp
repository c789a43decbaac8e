// filterhost as the host of the plug-in's dialog: its own window as the owner, the modal loop,
// and the common controls registered or (with --no-common-controls) left to the plug-in. The
// dialog is driven in the other process with real input, as a person at filterhost's screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "UserInput.h"
#include "tests/wine/StartProcess.h"

namespace {

std::string TempPath(const char* name) {
  char folder[MAX_PATH] = "";
  GetTempPathA(sizeof(folder), folder);
  return std::string(folder) + name;
}

// A 64 x 48 binary PPM with a little noise.
void WriteImage(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P6\n64 48\n255\n");
  uint32_t noise = 7;
  for (int i = 0; i < 64 * 48 * 3; ++i) {
    noise = noise * 1103515245u + 12345u;
    std::fputc(int(100 + (noise >> 16) % 50), file);
  }
  std::fclose(file);
}

struct FilterHostDialogCase {
  const char* name;
  const char* options;
};

struct FilterHostDialog : testing::TestWithParam<FilterHostDialogCase> {};

TEST_P(FilterHostDialog, ShowsTheDialogAndWritesTheResultAfterOk) {
  const std::string input = TempPath("filterhost-dialog.ppm");
  const std::string output = TempPath("filterhost-dialog-out.ppm");
  const std::string parameters = TempPath("filterhost-dialog.bin");
  WriteImage(input);
  DeleteFileA(output.c_str());
  DeleteFileA(parameters.c_str());
  std::string command = std::string("\"") + FILTERHOST_PATH + "\" run \"" +
                        HUSHGRAIN_MODULE_PATH + "\" \"" + input + "\" \"" + output +
                        "\" --no-progress-bar --parameters \"" + parameters + "\" " +
                        GetParam().options;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(StartProcess(command, false, &startup, &process));
  HWND dialog = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    dialog = FindWindowA("#32770", "Hushgrain");
    return dialog != nullptr && IsWindowVisible(dialog) && GetForegroundWindow() == dialog;
  }, 30000)) << "the dialog did not open";
  if (dialog != nullptr) {
    // The owner is filterhost's own window; the Size box has the focus with its text selected.
    EXPECT_NE(GetWindow(dialog, GW_OWNER), nullptr);
    TypeText("6");
    EXPECT_TRUE(WaitFor([&] { return WindowText(GetDlgItem(dialog, 104)) == "6"; }));
    PressKey(VK_RETURN);
  }
  DWORD status = 1;
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.hProcess, &status);
  if (status == STILL_ACTIVE) TerminateProcess(process.hProcess, 3);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(status, 0u);
  EXPECT_NE(GetFileAttributesA(output.c_str()), INVALID_FILE_ATTRIBUTES);
  // The host kept the confirmed settings: Size 6, the dialog off for a repeat.
  int32_t stored[2] = {0, -1};
  if (FILE* file = std::fopen(parameters.c_str(), "rb")) {
    std::fseek(file, 284, SEEK_SET);
    EXPECT_EQ(std::fread(&stored[0], 4, 1, file), 1u);
    std::fseek(file, 24, SEEK_SET);
    EXPECT_EQ(std::fread(&stored[1], 4, 1, file), 1u);
    std::fclose(file);
  }
  EXPECT_EQ(stored[0], 6);
  EXPECT_EQ(stored[1], 0);
  DeleteFileA(parameters.c_str());
  DeleteFileA(input.c_str());
  DeleteFileA(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    , FilterHostDialog,
    testing::Values(FilterHostDialogCase{"WithTheCommonControls", ""},
                    FilterHostDialogCase{"WithoutTheCommonControls", "--no-common-controls"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
