// The engine's entry points for callers that hold a host FilterRecord: the plug-in, filterhost's
// test modules, the native tools and the tests. Each fills the engine's plain view from the
// record's fields and calls the engine. Portable, like both sides.
#pragma once

#include "engine/FilterEngine.h"
#include "hostapi/HostInterface.h"

inline StripRect StripRectOf(const Rect& rect) {
  return StripRect{rect.top, rect.left, rect.bottom, rect.right};
}

inline Rect HostRectOf(const StripRect& rect) {
  return Rect{int16_t(rect.top), int16_t(rect.left), int16_t(rect.bottom), int16_t(rect.right)};
}

// The strip the host delivered: inData for inRect, outData for outRect.
inline StripView StripViewOf(const FilterRecord& record) {
  return StripView{record.inData,  record.inRowBytes,  StripRectOf(record.inRect),
                   record.outData, record.outRowBytes, StripRectOf(record.outRect),
                   record.planes,  SampleDepth(record)};
}

inline int32_t RectWidth(const Rect& rect) { return int32_t(rect.right) - int32_t(rect.left); }

// The working buffer for the width of filterRect.
inline int32_t WorkingBufferSize(const FilterRecord& record) {
  return WorkingBufferSize(RectWidth(record.filterRect));
}
inline void LayoutWorkingBuffer(FilterEngine& engine, const FilterRecord& record, void* memory) {
  LayoutWorkingBuffer(engine, RectWidth(record.filterRect), memory);
}

// The tables for record.inputRate and rows of rect's width.
inline int32_t PrepareFilter(FilterEngine& engine, const FilterSettings& settings,
                             const FilterRecord& record, const Rect& rect) {
  return PrepareFilter(engine, settings, record.inputRate, RectWidth(rect));
}

// inRect = outRect grown by the margins.
inline void GrowInputRect(FilterRecord& record) {
  record.inRect = HostRectOf(GrowInputRect(StripRectOf(record.outRect)));
}

inline void FilterStrip(FilterEngine& engine, const FilterRecord& record) {
  FilterStrip(engine, StripViewOf(record));
}

// The record is only read.
inline void FilterPreviewRect(FilterEngine& engine, const FilterRecord& record) {
  FilterPreviewRect(engine, StripViewOf(record));
}
