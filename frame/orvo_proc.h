// The one function every deliverable exports.
#pragma once

#include <cstdint>

#include "frame/blocks.h"

#if defined(_WIN32)
#define ORVO_EXPORT
#else
#define ORVO_EXPORT __attribute__((visibility("default")))
#endif

// cdecl, ten 4-byte arguments, nothing returned. Windows callers may hand us
// a stack aligned to 4 bytes only, so the entry realigns it for the SSE code.
extern "C" ORVO_EXPORT __attribute__((cdecl, force_align_arg_pointer)) void OrvoProc(
    const orvo::BufferDescriptor* inputBuffers, uint32_t reserved1, int32_t frameCount,
    const orvo::BufferDescriptor* outputBuffers, int32_t channelMode, int32_t* framesProcessed,
    const orvo::ParameterBlock* params, orvo::InstanceState* state,
    const orvo::ResourceBlock* resources, uint32_t reserved2);
