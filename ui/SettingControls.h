// The four slider and edit-box pairs of the parameter dialog, each bound to one of the filter
// settings: the controls and the setting kept in step, typed numbers read and validated, and the
// preview recomputed when a value changes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "hostapi/HostInterface.h"

// Binds `count` pairs: slider firstSlider + k with edit box firstEdit + k and setting k. Sets the
// slider ranges, loads every pair from the settings and focuses the first edit box, selected.
void BindControls(HWND dialog, int32_t count, int32_t firstSlider, int32_t firstEdit,
                  int32_t places);
void LoadControl(HWND dialog, int32_t sliderId);
void LoadAllControls(HWND dialog);

// WM_HSCROLL and WM_VSCROLL of a bound slider.
void OnSliderMoved(FilterRecord* record, HWND dialog, int32_t code, HWND slider);
// EN_CHANGE of the edit box bound to `sliderId`, while that box has the keyboard focus.
void OnEditChanged(FilterRecord* record, HWND dialog, int32_t sliderId);

// Stores every valid box into the settings, in slider order, up to the first invalid one, which
// is rewritten with its clamped value; returns that box's id, or 0 when all are valid.
int32_t CommitAllControls(HWND dialog);
int32_t CommitControl(HWND dialog, int32_t sliderId);

// The first edit box's id and the number of pairs, as bound last.
int32_t FirstBoundEdit();
int32_t BoundCount();
