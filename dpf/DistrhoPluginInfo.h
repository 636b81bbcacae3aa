// What DPF needs to know of the plug-in at compile time. One source builds
// both plug-ins: ORVO_DPF_CHANNELS (1 or 2) is set per target, because DPF
// fixes the audio ports of a binary when it is compiled. Every binary has
// the UI (dpf/ui.cpp).
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo"
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_NANOVG 1
#define DISTRHO_UI_USER_RESIZABLE 1
// No DISTRHO_UI_DEFAULT_WIDTH/HEIGHT: without them DPF asks a UI made for
// the purpose for the size a host is told first, and that UI knows the
// host's scale (DPF 1.6 hands a CLAP host the default unscaled).

// Without direct access DPF's VST3 gives the UI an edit controller of a
// class of its own, and with it three parameters of its own in front of
// ours, which would change every parameter ID that saved projects hold. The
// UI never uses the access: it talks through parameters alone.
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS ORVO_DPF_CHANNELS
#define DISTRHO_PLUGIN_NUM_OUTPUTS ORVO_DPF_CHANNELS
// The named settings are programs (VST3 has them; DPF 1.6 gives CLAP none).
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
// No state of our own beyond the parameters: asking for state is what makes
// DPF 1.6 offer CLAP's state extension, which saves them.
#define DISTRHO_PLUGIN_WANT_STATE 1
// So that the state a host saves is always what the plug-in holds now
// (there is no state key to ask for: the parameters are the whole of it).
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1

#if ORVO_DPF_CHANNELS == 1
#define DISTRHO_PLUGIN_NAME "Orvo optical compressor (mono)"
#define DISTRHO_PLUGIN_URI "urn:orvo:dpf:mono"
#define DISTRHO_PLUGIN_CLAP_ID "orvo.compressor.mono"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "compressor", "mono"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics|Mono"
#elif ORVO_DPF_CHANNELS == 2
#define DISTRHO_PLUGIN_NAME "Orvo optical compressor (linked stereo)"
#define DISTRHO_PLUGIN_URI "urn:orvo:dpf:stereo"
#define DISTRHO_PLUGIN_CLAP_ID "orvo.compressor.stereo"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "compressor", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics|Stereo"
#else
#error "ORVO_DPF_CHANNELS must be 1 or 2"
#endif
