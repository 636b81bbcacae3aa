// The Windows entry routine: success for every reason, nothing else. The
// run-time start-up that calls it has already run the static initialisers.
#if defined(_WIN32)
#include <windows.h>

#include "abi/entry_point.h"

extern "C" ORVO_REALIGN_STACK BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
