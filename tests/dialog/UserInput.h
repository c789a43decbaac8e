// Real keyboard and mouse input, as a person gives it: keys and the mouse through SendInput, the
// modifier keys (Alt, Shift, Control) through the X server (xdotool), whose key state Wine takes
// over from X whenever the pointer crosses a window; and the waiting that a test needs between an
// input and its effect in another thread's window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

void KeyDown(WORD key);
void KeyUp(WORD key);
void PressKey(WORD key);
// Digits and "-" as key strokes.
void TypeText(const char* text);

// Screen coordinates.
void MoveMouse(POINT at);
void LeftButtonDown();
void LeftButtonUp();
void ClickAt(POINT at);
// A click given by the X server, as the modifier keys are: with those held, the click and the
// key state reach Wine in one order.
void ClickThroughTheServerAt(POINT at);

// Polls `condition` until it holds or `milliseconds` have passed; true when it held.
bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds = 10000);

// State of a window of another thread, read through messages.
std::string WindowText(HWND window);
POINT CentreOf(HWND window);
// The window that has the keyboard focus in `thread`'s input state.
HWND FocusOf(DWORD thread);
