// The channel routines with the knob ORVO_TURNED_<knob> of builds/config.h
// turned the other way (tests/unit/frame/turned/builds/config.h, found first
// on this file's include path). The library's namespace takes another name
// here, ORVO_TURNED_NAMESPACE, so that this frame loop and the one as built,
// which the same test links, stay two loops rather than one the linker
// picks; only the routines are handed out, as ORVO_TURNED_ROUTINES.
#include "include/orvo.h"

#define orvo ORVO_TURNED_NAMESPACE
#include "frame/channel_routines.cpp"
#include "frame/overlap.cpp"
#undef orvo

#include "tests/unit/frame/knob_turned.h"

namespace orvo::frame_test {

extern const TurnedRoutines ORVO_TURNED_ROUTINES = {&ORVO_TURNED_NAMESPACE::ProcessMono,
                                                    &ORVO_TURNED_NAMESPACE::ProcessStereo};

}  // namespace orvo::frame_test
