// The one function every deliverable exports.
#pragma once

#include <cstdint>

#include "frame/blocks.h"

#if defined(_WIN32)
#define ORVO_EXPORT
#else
#define ORVO_EXPORT __attribute__((visibility("default")))
#endif

// Ten arguments, nothing returned. On 32-bit x86 the convention is cdecl, and
// Windows callers may hand us a stack aligned to 4 bytes only, so the entry
// realigns it for the SSE code. x86-64 has one convention per platform and
// always a 16-byte aligned stack.
#if defined(__x86_64__)
#define ORVO_ENTRY_CONVENTION
#else
#define ORVO_ENTRY_CONVENTION __attribute__((cdecl, force_align_arg_pointer))
#endif

extern "C" ORVO_EXPORT ORVO_ENTRY_CONVENTION void OrvoProc(
    const orvo::BufferDescriptor* inputBuffers, uint32_t reserved1, int32_t frameCount,
    const orvo::BufferDescriptor* outputBuffers, int32_t channelMode, int32_t* framesProcessed,
    const orvo::ParameterBlock* params, orvo::InstanceState* state,
    const orvo::ResourceBlock* resources, uint32_t reserved2);
