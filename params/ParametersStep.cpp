#include "params/ParametersStep.h"

#include "host/HostHandles.h"
#include "params/ParameterFiles.h"
#include "params/ParameterRecord.h"

namespace {

// The host's block, locked, when it is one of ours; otherwise null and *result says why:
// memPCErr when it cannot be locked, kForeignBlockResult when it is too short to hold a block
// (hosts hand back whatever they stored, so its size is learnt before a byte is touched) or
// carries another signature. A handle whose size cannot be learnt counts as too short.
ParameterBlock* LockOurBlock(FilterRecord* record, int32_t* result) {
  if (HostHandleSize(record, record->parameters) < int32_t(sizeof(ParameterBlock))) {
    *result = kForeignBlockResult;
    return nullptr;
  }
  auto* block = static_cast<ParameterBlock*>(LockHostHandle(record, record->parameters, false));
  if (block == nullptr) {
    *result = memPCErr;
    return nullptr;
  }
  if (block->signature != kBlockSignature) {
    UnlockHostHandle(record, record->parameters);
    *result = kForeignBlockResult;
    return nullptr;
  }
  return block;
}

}  // namespace

int32_t ParametersStep(FilterRecord* record) {
  if (record->parameters == nullptr) {
    HostHandle handle = NewHostHandle(record, int32_t(sizeof(ParameterBlock)));
    if (handle == nullptr) return memFullErr;
    auto* block = static_cast<ParameterBlock*>(LockHostHandle(record, handle, false));
    if (block == nullptr) {
      DisposeHostHandle(record, handle);
      return memPCErr;
    }
    FillBlockHeader(*block);
    ResetParameterSet(block->set);
    // Errors of the last-used file leave the defaults in place.
    if (ReadLastUsedSettings(*block) == 0) {
      ClampParameterSet(block->set);
      block->set.showDialog = 1;
    }
    UnlockHostHandle(record, handle);
    record->parameters = handle;
    return 0;
  }

  int32_t result = 0;
  ParameterBlock* block = LockOurBlock(record, &result);
  if (block == nullptr) return result;
  ClampParameterSet(block->set);
  block->set.showDialog = 1;
  UnlockHostHandle(record, record->parameters);
  return 0;
}

int32_t LoadCurrentFromHost(FilterRecord* record) {
  ResetCurrentParameters();
  if (record->parameters == nullptr) return nilHandleErr;
  int32_t result = 0;
  const ParameterBlock* block = LockOurBlock(record, &result);
  if (block == nullptr) return result;
  CopyParameterSet(block->set, CurrentParameterSet());
  UnlockHostHandle(record, record->parameters);
  return 0;
}

int32_t StoreCurrentToHost(FilterRecord* record) {
  if (record->parameters == nullptr) return nilHandleErr;
  int32_t result = 0;
  ParameterBlock* block = LockOurBlock(record, &result);
  if (block == nullptr) return result;
  CopyParameterSet(CurrentParameterSet(), block->set);
  result = WriteLastUsedSettings(*block);
  UnlockHostHandle(record, record->parameters);
  return result;
}
