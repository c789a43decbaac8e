#include "params_win/ParametersStep.h"

#include "host/HostHandles.h"
#include "params_win/ParameterFiles.h"
#include "params/ParameterRecord.h"

namespace {

ParameterBlock* BlockOf(const HostHandleLock& lock) {
  return static_cast<ParameterBlock*>(lock.data());
}

// Hosts hand back whatever they stored: the handle's size is learnt before a byte of it is read
// or written. One known to be too short to hold a block, or a fallback handle whose size cannot be
// learnt, holds no block of ours. When the host's suite does not tell the size, the handle is
// taken as a block and its signature decides.
bool TooShortForABlock(FilterRecord* record) {
  const int32_t size = HostHandleSize(record, record->parameters);
  return size != kHostHandleSizeUnknown && size < int32_t(sizeof(ParameterBlock));
}

// A new block for the host: the defaults, or the last-used settings when they can be read.
int32_t CreateHostBlock(FilterRecord* record) {
  HostHandle handle = NewHostHandle(record, int32_t(sizeof(ParameterBlock)));
  if (handle == nullptr) return memFullErr;
  {
    const HostHandleLock lock(record, handle, false);
    ParameterBlock* block = BlockOf(lock);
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
  }
  record->parameters = handle;
  return 0;
}

}  // namespace

int32_t ParametersStep(FilterRecord* record) {
  if (record->parameters == nullptr) return CreateHostBlock(record);
  if (TooShortForABlock(record)) return kForeignBlockResult;
  const HostHandleLock lock(record, record->parameters, false);
  ParameterBlock* block = BlockOf(lock);
  if (block == nullptr) return memPCErr;
  if (block->signature != kBlockSignature) return kForeignBlockResult;
  ClampParameterSet(block->set);
  block->set.showDialog = 1;
  return 0;
}

int32_t LoadCurrentFromHost(FilterRecord* record) {
  ResetCurrentParameters();
  if (record->parameters == nullptr) return nilHandleErr;
  if (TooShortForABlock(record)) return kForeignBlockResult;
  const HostHandleLock lock(record, record->parameters, false);
  const ParameterBlock* block = BlockOf(lock);
  if (block == nullptr) return memPCErr;
  if (block->signature != kBlockSignature) return kForeignBlockResult;
  CopyParameterSet(block->set, CurrentParameterSet());
  return 0;
}

int32_t StoreCurrentToHost(FilterRecord* record) {
  if (record->parameters == nullptr) return nilHandleErr;
  if (TooShortForABlock(record)) return kForeignBlockResult;
  const HostHandleLock lock(record, record->parameters, false);
  ParameterBlock* block = BlockOf(lock);
  if (block == nullptr) return memPCErr;
  if (block->signature != kBlockSignature) return kForeignBlockResult;
  CopyParameterSet(CurrentParameterSet(), block->set);
  // Written while the block is locked: the file takes the block as it now is.
  return WriteLastUsedSettings(*block);
}
