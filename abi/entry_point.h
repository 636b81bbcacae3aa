// What every function the system or a host calls into shares: 32-bit callers
// may hand us a stack aligned to 4 bytes only (Windows does), so each entry
// point realigns it to 16, and inside the library every call keeps that
// alignment. The 32-bit Windows deliverables are compiled to assume it
// (-mincoming-stack-boundary=4, builds/deliverables.cmake), so that no
// function but an entry point realigns the stack and gives up a register to
// a frame pointer for it (code generation only). x86-64 and ARM always have 16.
#pragma once

#if defined(__i386__)
#define ORVO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ORVO_REALIGN_STACK
#endif
