// The one function every deliverable exports.
#pragma once

#include <cstdint>

#include "abi/entry_point.h"
#include "records/blocks.h"

#if defined(_WIN32)
#define ORVO_EXPORT
#else
#define ORVO_EXPORT __attribute__((visibility("default")))
#endif

// Ten arguments, nothing returned, in the header's convention (ORVO_CDECL).
// An entry point: it realigns the stack (ORVO_REALIGN_STACK).
extern "C" ORVO_EXPORT ORVO_CDECL ORVO_REALIGN_STACK void OrvoProc(
    const orvo::BufferDescriptor* inputBuffers, uint32_t reserved1, int32_t frameCount,
    const orvo::BufferDescriptor* outputBuffers, int32_t channelMode, int32_t* framesProcessed,
    const orvo::ParameterBlock* params, orvo::InstanceState* state,
    const orvo::ResourceBlock* resources, uint32_t reserved2);
