#include "ui/ParameterDialog.h"

#include <windows.h>
#include <commctrl.h>

#include "host/PluginServices.h"
#include "host/PluginState.h"
#include "params_win/ParameterFiles.h"
#include "params/ParameterRecord.h"
#include "params_win/ParametersStep.h"
#include "preview_win/PreviewWindow.h"
#include "preview_win/ProxyAcquisition.h"
#include "ui/SettingControls.h"

namespace {

constexpr char kDialogTemplate[] = "PARAM_DLG";
constexpr int kOkButton = IDOK;
constexpr int kCancelButton = IDCANCEL;
constexpr int kLoadButton = 3;
constexpr int kSaveButton = 4;
constexpr int kPreviewCheckBox = 6;
constexpr int kCancelLabelLength = 62;

// What RunParameterDialog hands the dialog as its creation parameter.
struct DialogInitRecord {
  FilterRecord* record;
  int32_t count;
  int32_t firstSlider;
  int32_t firstEdit;
  int32_t places;
};

// The record of the open dialog, for every message after WM_INITDIALOG; kept in the plug-in's
// process-wide state (host/PluginState.h).
FilterRecord*& dialogRecord = ThePluginState().dialogs.dialogRecord;

// The labels of the Cancel button, by the modifier keys held.
const uint8_t kDefaultLabel[] = "\x07" "Default";
const uint8_t kResetLabel[] = "\x05" "Reset";
const uint8_t kCancelLabel[] = "\x06" "Cancel";

bool KeyDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

const uint8_t* CancelLabel() {
  if (!KeyDown(VK_MENU)) return kCancelLabel;
  return KeyDown(VK_SHIFT) ? kDefaultLabel : kResetLabel;
}

// Sets the label the keys ask for; the text is written only when it changes. The reading and
// writing of the text send messages to the button itself, which must not update it again.
void UpdateCancelLabel(HWND button) {
  bool& updating = ThePluginState().dialogs.updatingCancelLabel;
  if (button == nullptr || updating) return;
  updating = true;
  const uint8_t* label = CancelLabel();
  char current[kCancelLabelLength + 1] = "";
  GetWindowTextA(button, current, int(sizeof(current)));
  ShortString currentLabel;
  CStringToShortString(current, currentLabel);
  if (!ShortStringsEqual(currentLabel, label)) {
    char text[256];
    ShortStringToCString(label, text);
    SetWindowTextA(button, text);
  }
  updating = false;
}

// The Cancel button's procedure: the label follows the keys on every message but its own text
// and paint messages; the button's own procedure, kept in its user data, does the rest.
LRESULT CALLBACK CancelButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(button, GWLP_USERDATA));
  if (message != WM_SETTEXT && message != WM_GETTEXT && message != WM_PAINT) {
    UpdateCancelLabel(button);
  }
  return previous != nullptr ? CallWindowProcA(previous, button, message, wParam, lParam) : 0;
}

void ReplaceCancelButtonProc(HWND dialog) {
  HWND button = GetDlgItem(dialog, kCancelButton);
  if (button == nullptr) return;
  const LONG_PTR previous =
      SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CancelButtonProc));
  SetWindowLongPtrA(button, GWLP_USERDATA, previous);
}

void ReloadAndRefresh(HWND dialog) {
  LoadAllControls(dialog);
  RefreshPreview(dialogRecord, dialog);
}

void InitialiseDialog(HWND dialog, const DialogInitRecord& init) {
  dialogRecord = init.record;
  OpenPreview(dialogRecord, dialog);
  ReplaceCancelButtonProc(dialog);
  BindControls(dialog, init.count, init.firstSlider, init.firstEdit, init.places);
  SetPreviewFlag(1);
  SendDlgItemMessageA(dialog, kPreviewCheckBox, BM_SETCHECK, BST_CHECKED, 0);
}

// OK: closes when every box holds a valid number; else shows the first bad box, corrected.
INT_PTR Confirm(HWND dialog) {
  const int32_t invalid = CommitAllControls(dialog);
  if (invalid == 0) {
    EndDialog(dialog, IDOK);
    return FALSE;
  }
  SendDlgItemMessageA(dialog, invalid, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, invalid));
  MessageBeep(MB_ICONEXCLAMATION);
  return TRUE;
}

// Command 2 acts on the label the button bears: Default, Reset, or Cancel.
void CancelCommand(HWND dialog, HWND button) {
  ShortString label{};
  if (button != nullptr) {
    char text[256] = "";
    GetWindowTextA(button, text, int(sizeof(text)));
    CStringToShortString(text, label);
  }
  if (button != nullptr && ShortStringsEqual(label, kDefaultLabel)) {
    ResetCurrentParameters();
    ReloadAndRefresh(dialog);
  } else if (button != nullptr && ShortStringsEqual(label, kResetLabel)) {
    LoadCurrentFromHost(dialogRecord);
    ReloadAndRefresh(dialog);
  } else {
    EndDialog(dialog, IDCANCEL);
  }
}

void PreviewCommand(HWND dialog, int code, HWND box) {
  if (code != BN_CLICKED && code != BN_DOUBLECLICKED) return;
  if (box == nullptr) box = GetDlgItem(dialog, kPreviewCheckBox);
  SetPreviewFlag(box == nullptr || SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  ReloadAndRefresh(dialog);
}

INT_PTR RouteCommand(HWND dialog, WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  switch (id) {
    case kOkButton:
      return Confirm(dialog);
    case kCancelButton:
      CancelCommand(dialog, control);
      return FALSE;
    case kLoadButton:
      // The file dialogs are modal to this one, which cannot be closed behind them.
      if (LoadParameterFile(dialog) == 0) ReloadAndRefresh(dialog);
      return FALSE;
    case kSaveButton:
      SaveParameterFile(dialog);
      return FALSE;
    case kPreviewCheckBox:
      PreviewCommand(dialog, code, control);
      return FALSE;
    default:
      break;
  }
  // A bound edit box changed by the user: only while it has the focus, so that the dialog's own
  // writes into the boxes are not taken for typing.
  const int firstEdit = FirstBoundEdit();
  if (id >= firstEdit && id < firstEdit + BoundCount() && code == EN_CHANGE &&
      control != nullptr && GetFocus() == control) {
    OnEditChanged(dialogRecord, dialog, id - firstEdit + 100);
  }
  return FALSE;
}

INT_PTR CALLBACK ParameterDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitialiseDialog(dialog, *reinterpret_cast<const DialogInitRecord*>(lParam));
      return FALSE;  // the focus is set: the Size box, selected
    case WM_COMMAND:
      return RouteCommand(dialog, wParam, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
      OnSliderMoved(dialogRecord, dialog, LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      return FALSE;
    case WM_PAINT:
      if (GetUpdateRect(dialog, nullptr, FALSE)) {
        PAINTSTRUCT paint{};
        BeginPaint(dialog, &paint);
        EndPaint(dialog, &paint);
      }
      return FALSE;
    default:
      // Mouse movement over the dialog keeps the label in step with the keys.
      UpdateCancelLabel(GetDlgItem(dialog, kCancelButton));
      return FALSE;
  }
}

}  // namespace

int32_t RunParameterDialog(FilterRecord* record) {
  HWND owner = record->platformData != nullptr ? static_cast<HWND>(record->platformData->hwnd)
                                               : nullptr;
  // The sliders are the system's trackbars: register their class, whether or not the host has.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterPreviewClass();
  DialogInitRecord init{record, 4, 100, 104, 0};
  const INT_PTR result =
      DialogBoxParamA(static_cast<HINSTANCE>(ModuleInstance()), kDialogTemplate, owner,
                      ParameterDialogProc, reinterpret_cast<LPARAM>(&init));
  const DWORD error = GetLastError();
  ReleaseProxy(record);
  UnregisterPreviewClass();
  dialogRecord = nullptr;
  if (result == IDOK) return 0;
  if (result == IDCANCEL) return 1;
  // The dialog was never shown (-1, or 0 for an unusable owner): never taken as confirmed.
  return error != 0 ? int32_t(error) : int32_t(ERROR_INVALID_WINDOW_HANDLE);
}
