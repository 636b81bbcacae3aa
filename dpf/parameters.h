// The plug-ins' parameters, in index order: the kit's controls in its
// table's order, then the meters (lv2/ports.h's, the same for every format).
// A host's parameter ID is the index in CLAP and 1 + the index in VST3 (ID 0
// is DPF's program change); IDs go into saved projects, so the order only
// ever grows at the end.
//
// The table's `enabled` control is the host's bypass: its parameter is 1
// when bypassed, the control 1 when processing.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/control_table.h"
#include "lv2/ports.h"

namespace orvo::dpf {

inline constexpr uint32_t kMeterBase = kit::kControlCount;
inline constexpr uint32_t kParameterCount = kMeterBase + lv2::kMeterCount;

// The glue asks for it for every parameter every block: the table is
// searched once, on the first call (an instance's construction, before any
// process()).
inline uint32_t BypassIndex() {
  static const uint32_t index = [] {
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
      if (std::string_view(table[i].symbol) == "enabled") return i;
    }
    return kParameterCount;  // unreachable while the table has its enable
  }();
  return index;
}

// The control's value for the parameter's, and back: the same but for the
// bypass, which is the enable turned over. In the face built for the LV2
// plug-in (ORVO_ENABLE_IS_ITS_PARAMETER) the parameter is the enable port
// itself, which DPF's LV2 UI leaves as it is (it turns over only a port
// named lv2_enabled), so there nothing is turned over.
inline double ControlFromParameter([[maybe_unused]] uint32_t index, double value) {
#if ORVO_ENABLE_IS_ITS_PARAMETER
  return value;
#else
  return index == BypassIndex() ? 1.0 - value : value;
#endif
}

}  // namespace orvo::dpf
