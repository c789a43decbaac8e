#include "params/ParametersStep.h"

#include "host/HostHandles.h"
#include "params/ParameterFiles.h"
#include "params/ParameterRecord.h"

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

  auto* block = static_cast<ParameterBlock*>(LockHostHandle(record, record->parameters, false));
  if (block == nullptr) return memPCErr;
  int32_t result = kForeignBlockResult;
  if (block->signature == kBlockSignature) {
    ClampParameterSet(block->set);
    block->set.showDialog = 1;
    result = 0;
  }
  UnlockHostHandle(record, record->parameters);
  return result;
}

int32_t LoadCurrentFromHost(FilterRecord* record) {
  ResetCurrentParameters();
  if (record->parameters == nullptr) return nilHandleErr;
  auto* block = static_cast<ParameterBlock*>(LockHostHandle(record, record->parameters, false));
  if (block == nullptr) return memPCErr;
  int32_t result = kForeignBlockResult;
  if (block->signature == kBlockSignature) {
    CopyParameterSet(block->set, CurrentParameterSet());
    result = 0;
  }
  UnlockHostHandle(record, record->parameters);
  return result;
}

int32_t StoreCurrentToHost(FilterRecord* record) {
  if (record->parameters == nullptr) return nilHandleErr;
  auto* block = static_cast<ParameterBlock*>(LockHostHandle(record, record->parameters, false));
  if (block == nullptr) return memPCErr;
  int32_t result = kForeignBlockResult;
  if (block->signature == kBlockSignature) {
    CopyParameterSet(CurrentParameterSet(), block->set);
    result = WriteLastUsedSettings(*block);
  }
  UnlockHostHandle(record, record->parameters);
  return result;
}
