// Every result code and string id of the plug-in, in one place, for the plug-in, the native tools
// and filterhost (which names the codes it prints). Operations report a signed 32-bit code: 0 for
// success, a host code (negative), a positive Windows error code from GetLastError, kStepEnded
// after a cancel or a warning, or the host's own abort or advanceState code passed through; the
// entry hands the low 16 bits to the host. Plain C++, like the host interface.
#pragma once

#include <cstdint>

// The host interface's codes, named as the interface names them.
enum : int16_t {
  noErr = 0,
  fnfErr = -43,
  paramErr = -50,
  memFullErr = -108,
  nilHandleErr = -109,
  memWZErr = -111,
  memPCErr = -114,  // a handle cannot be locked
  userCanceledErr = -128,
  resNotFound = -192,
  filterBadParameters = -30100,
  filterBadMode = -30101,
  errPlugInHostInsufficient = -30900,
  errReportString = -30904,
};

// The plug-in's own codes.
enum : int32_t {
  // A step ended after the user cancelled or after a warning was shown.
  kStepEnded = 1,
  // A host parameter block with a foreign signature.
  kForeignBlockResult = 2010,
};

// Ids of the module's string table.
enum StringId : int16_t {
  kPluginNameString = 16000,  // the caption of every warning box
  kForeignRecordString = 2011,
  kUnknownRecordTypeString = 2012,
  kUnreadableRecordVersionString = 2013,
  kNeedsAdvanceStateString = 16996,
  kNeedsDisplayPixelsString = 16999,
};

// The name of a host code, or null for a code without one.
constexpr const char* ResultCodeName(int32_t code) {
  switch (code) {
    case noErr: return "noErr";
    case fnfErr: return "fnfErr";
    case paramErr: return "paramErr";
    case memFullErr: return "memFullErr";
    case nilHandleErr: return "nilHandleErr";
    case memWZErr: return "memWZErr";
    case memPCErr: return "memPCErr";
    case userCanceledErr: return "userCanceledErr";
    case resNotFound: return "resNotFound";
    case filterBadParameters: return "filterBadParameters";
    case filterBadMode: return "filterBadMode";
    case errPlugInHostInsufficient: return "errPlugInHostInsufficient";
    case errReportString: return "errReportString";
    default: return nullptr;
  }
}
