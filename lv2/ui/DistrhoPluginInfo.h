// What DPF's UI code needs to know when the face (dpf/ui.cpp) is built as
// an LV2 UI of the hand-written plug-in (lv2/): one binary per plug-in URI,
// ORVO_DPF_CHANNELS (1 or 2) choosing which, since DPF's LV2 UI takes the
// URI it was compiled for and no other.
//
// DPF numbers an LV2 UI's parameters from the first port after the audio
// ports it was told of. Told of none, parameter i is port i, which is our
// layout (lv2/ports.h: the controls, then the meters, then the audio), both
// ways. No state, no programs and no direct access: any of them would make
// DPF's UI send atoms to a port it believes is its own event input (port 0
// here, a control) or ask the host for the plug-in's instance.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo"
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_NANOVG 1
#define DISTRHO_UI_USER_RESIZABLE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 0
#define DISTRHO_PLUGIN_WANT_STATE 0
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1

#if ORVO_DPF_CHANNELS == 1
#define DISTRHO_PLUGIN_NAME "Orvo optical compressor (mono)"
#define DISTRHO_PLUGIN_URI "urn:orvo:lv2:mono"
#elif ORVO_DPF_CHANNELS == 2
#define DISTRHO_PLUGIN_NAME "Orvo optical compressor (linked stereo)"
#define DISTRHO_PLUGIN_URI "urn:orvo:lv2:stereo"
#else
#error "ORVO_DPF_CHANNELS must be 1 or 2"
#endif
// The UI's own URI, which the bundle's description names (lv2/turtle.cpp).
#define DISTRHO_UI_URI DISTRHO_PLUGIN_URI "#ui"
