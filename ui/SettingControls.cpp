#include "ui/SettingControls.h"

#include <commctrl.h>

#include "engine_host/EngineStrips.h"
#include "params/ParameterRecord.h"
#include "preview_win/PreviewWindow.h"

namespace {

// Which pairs the dialog bound: slider ids first..first + count - 1, edit boxes likewise.
struct BindingRange {
  int32_t firstSlider;
  int32_t firstEdit;
  int32_t count;
};
BindingRange bindingRange{};

// A slider's binding, kept in its window user data: the partner edit box in bits 0..15, the
// setting's index in bits 16..23, the number of decimal places in bits 24..31.
struct SliderBinding {
  int32_t editId;
  int32_t index;
};

LONG_PTR PackBinding(int32_t places, int32_t index, int32_t editId) {
  return LONG_PTR((uint32_t(places) << 24) | (uint32_t(index) << 16) | uint32_t(editId));
}

SliderBinding BindingOf(HWND slider) {
  const uint32_t word = uint32_t(GetWindowLongPtrA(slider, GWLP_USERDATA));
  return SliderBinding{int32_t(word & 0xFFFF), int32_t((word >> 16) & 0xFF)};
}

FilterSettings& Settings() { return CurrentParameterSet().settings; }

int32_t GetSliderPos(HWND slider) { return int32_t(SendMessageA(slider, TBM_GETPOS, 0, 0)); }
void SetSliderPos(HWND slider, int32_t value) {
  SendMessageA(slider, TBM_SETPOS, TRUE, LPARAM(value));
}

// The decimal digits of a value, most significant first, with "-" before a negative one.
void IntToDecimal(int32_t value, uint8_t* text) {
  char digits[12];
  int32_t count = 0;
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do {
    digits[count++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int32_t length = 0;
  if (value < 0) text[1 + length++] = '-';
  while (count > 0) text[1 + length++] = uint8_t(digits[--count]);
  text[0] = uint8_t(length);
}

struct EditValue {
  int32_t value;
  bool valid;
};

// Unreadable text reads as min; numbers outside the range as the nearer limit; both invalid.
EditValue ReadEditInt(HWND dialog, int32_t editId, int32_t min, int32_t max) {
  BOOL readable = FALSE;
  const int32_t number = int32_t(GetDlgItemInt(dialog, editId, &readable, TRUE));
  if (!readable || number < min) return EditValue{min, false};
  if (number > max) return EditValue{max, false};
  return EditValue{number, true};
}

// Writes only when the box does not already read as the value, so that "007" stays for 7.
void WriteEditInt(HWND dialog, int32_t editId, int32_t value) {
  BOOL readable = FALSE;
  const int32_t number = int32_t(GetDlgItemInt(dialog, editId, &readable, TRUE));
  if (readable && number == value) return;
  ShortString decimal;
  IntToDecimal(value, decimal);
  char text[256];
  ShortStringToCString(decimal, text);
  SendDlgItemMessageA(dialog, editId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  RedrawWindow(GetDlgItem(dialog, editId), nullptr, nullptr, RDW_UPDATENOW);
}

struct SliderRange {
  int32_t min, max;
};
SliderRange RangeOf(HWND slider) {
  return SliderRange{int32_t(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0)),
                     int32_t(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0))};
}

}  // namespace

void BindControls(HWND dialog, int32_t count, int32_t firstSlider, int32_t firstEdit,
                  int32_t places) {
  for (int32_t k = 0; k < count; ++k) {
    HWND slider = GetDlgItem(dialog, firstSlider + k);
    if (slider == nullptr) continue;
    SetWindowLongPtrA(slider, GWLP_USERDATA, PackBinding(places, k, firstEdit + k));
    // Pair k is setting k.
    SendMessageA(slider, TBM_SETRANGE, TRUE,
                 MAKELPARAM(kSettingTexts[k].low, kSettingTexts[k].high));
    LoadControl(dialog, firstSlider + k);
  }
  SendDlgItemMessageA(dialog, firstEdit, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, firstEdit));
  bindingRange = BindingRange{firstSlider, firstEdit, count};
}

void LoadControl(HWND dialog, int32_t sliderId) {
  HWND slider = GetDlgItem(dialog, sliderId);
  if (slider == nullptr) return;
  const SliderBinding binding = BindingOf(slider);
  const int32_t value = GetFilterSetting(Settings(), binding.index);
  SetSliderPos(slider, value);
  WriteEditInt(dialog, binding.editId, value);
}

void LoadAllControls(HWND dialog) {
  for (int32_t k = 0; k < bindingRange.count; ++k) LoadControl(dialog, bindingRange.firstSlider + k);
}

void OnSliderMoved(FilterRecord* record, HWND dialog, int32_t code, HWND slider) {
  // Every notification that moves the thumb applies its position: a drag (tracking and the
  // release), the arrow and page keys, Home and End, the wheel and a click in the channel. Only
  // the end of a movement (TB_ENDTRACK), which moves nothing, is left out.
  if (slider == nullptr || code < TB_LINEUP || code > TB_BOTTOM) return;
  const SliderBinding binding = BindingOf(slider);
  const int32_t position = GetSliderPos(slider);
  SetFilterSetting(Settings(), binding.index, position);
  WriteEditInt(dialog, binding.editId, position);
  // A drag paints each result at once; single steps let the next paint show it.
  if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) {
    RecomputeProxy(record);
    DrawPreviewNow(record, dialog);
  } else {
    RefreshPreview(record, dialog);
  }
}

void OnEditChanged(FilterRecord* record, HWND dialog, int32_t sliderId) {
  HWND slider = GetDlgItem(dialog, sliderId);
  if (slider == nullptr) return;
  const SliderBinding binding = BindingOf(slider);
  const SliderRange range = RangeOf(slider);
  const int32_t current = GetSliderPos(slider);
  // Out-of-range and unreadable text count as the nearer limit; the text itself stays.
  const int32_t value = ReadEditInt(dialog, binding.editId, range.min, range.max).value;
  if (value == current) return;
  SetFilterSetting(Settings(), binding.index, value);
  SetSliderPos(slider, value);
  RefreshPreview(record, dialog);
}

int32_t CommitControl(HWND dialog, int32_t sliderId) {
  HWND slider = GetDlgItem(dialog, sliderId);
  if (slider == nullptr) return 0;
  const SliderBinding binding = BindingOf(slider);
  const SliderRange range = RangeOf(slider);
  const EditValue read = ReadEditInt(dialog, binding.editId, range.min, range.max);
  if (read.valid) {
    SetFilterSetting(Settings(), binding.index, read.value);
    return 0;
  }
  WriteEditInt(dialog, binding.editId, read.value);
  return binding.editId;
}

int32_t CommitAllControls(HWND dialog) {
  for (int32_t k = 0; k < bindingRange.count; ++k) {
    const int32_t invalid = CommitControl(dialog, bindingRange.firstSlider + k);
    if (invalid != 0) return invalid;
  }
  return 0;
}

int32_t FirstBoundEdit() { return bindingRange.firstEdit; }
int32_t BoundCount() { return bindingRange.count; }
