// The musical controls, described once for every front end: orvo-render's
// options, help, validation and preset descriptions, and the plug-in's ports
// are all generated from this table, so a control is named, ranged and
// explained in one place. What each control becomes in the blocks is in
// kit/controls.h beside its field.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/controls.h"

namespace orvo::kit {

enum class ControlKind {
  kNumber,  // any value from minimum to maximum
  kChoice,  // one of `choices`, by index from 0
  kToggle,  // 0 or 1
};

struct ControlChoice {
  const char* word;   // on the command line: "ff"
  const char* label;  // in a host's menu: "Feed-forward"
};

struct ControlDescriptor {
  const char* symbol;   // plug-in port symbol: "peak_reduction"
  const char* option;   // orvo-render's option without "--": "peak-reduction"
  const char* name;     // for people: "Peak reduction"
  ControlKind kind;
  double minimum;
  double maximum;
  // "dB", "%" (of a dial's travel), ":1" (a ratio), "×" (a factor), or ""
  // for a count or a choice.
  const char* unit;
  const char* metavar;  // the value in the help text: "DB"
  std::span<const ControlChoice> choices;
  // A number's minimum may mean "off"; this is the word for it.
  const char* offWord;
  // For a toggle, the option flips it away from its default; the help says
  // what that does.
  const char* help;
  // The plug-in designation a host reads, or nullptr: "lv2:enabled".
  const char* designation;
  // The parts of the blocks its value shapes (DesignPart).
  uint32_t parts;
  double (*get)(const Controls&);
  void (*set)(Controls&, double);

  double Default() const { return get(Controls{}); }
};

inline constexpr std::size_t kControlCount = 14;
std::span<const ControlDescriptor, kControlCount> ControlTable();

// By port symbol or by option name; nullptr if neither.
const ControlDescriptor* FindControl(std::string_view symbolOrOption);

// A value as the command line writes it: a choice's word, the off word, or
// the shortest decimal that reads back to the same double.
std::string FormatControlValue(const ControlDescriptor& control, double value);

// The command line's text to a value in range, or why it is not one.
struct ParsedValue {
  std::optional<double> value;
  std::string why;  // when there is no value
};
ParsedValue ParseControlValue(const ControlDescriptor& control, std::string_view text);

// Shortest decimal that reads back to the same double.
std::string ShortestNumber(double value);

// Named settings of the controls, for a musician to start from: only the
// controls that differ from the defaults.
struct NamedSetting {
  const char* symbol;  // "vocal"
  const char* label;   // "Vocal levelling"
  struct Value {
    const char* control;  // port symbol
    double value;
  };
  std::span<const Value> values;

  Controls Apply(Controls controls = {}) const;
};

std::span<const NamedSetting> NamedSettings();
const NamedSetting* FindNamedSetting(std::string_view symbol);

}  // namespace orvo::kit
