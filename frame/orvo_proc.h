// The one function every deliverable exports.
#pragma once

#include <cstdint>

#include "frame/blocks.h"

#if defined(_WIN32)
#define ORVO_EXPORT
#else
#define ORVO_EXPORT __attribute__((visibility("default")))
#endif

// Ten arguments, nothing returned, in the header's convention (ORVO_CDECL).
// 32-bit Windows callers may hand us a stack aligned to 4 bytes only, so there
// the entry realigns it for the SSE code; x86-64 always has 16.
#if defined(__x86_64__)
#define ORVO_REALIGN_STACK
#else
#define ORVO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#endif

extern "C" ORVO_EXPORT ORVO_CDECL ORVO_REALIGN_STACK void OrvoProc(
    const orvo::BufferDescriptor* inputBuffers, uint32_t reserved1, int32_t frameCount,
    const orvo::BufferDescriptor* outputBuffers, int32_t channelMode, int32_t* framesProcessed,
    const orvo::ParameterBlock* params, orvo::InstanceState* state,
    const orvo::ResourceBlock* resources, uint32_t reserved2);
