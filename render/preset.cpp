/*
 * Converts processing blocks and a sample rate to TOML text and back, refusing any text that does
 * not match the expected shape exactly. The Describe templates pair each key with a reference to
 * its value, and a walker decides what a visit does: Writer collects text in a tree of TableText
 * that Print flattens, while Reader looks the key up, checks it and stores it. Both walkers keep a
 * stack whose top is the table being visited, so nested bodies run between a push and a pop.
 * ParsePreset clears the blocks, walks them and then checks for unknown root keys. WritePreset
 * parses its own output and compares it before opening the file.
 */
#include "render/preset.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "render/atomic_file.h"

namespace orvo::render {
namespace {

// The preset's shape, stated once: the writer and the reader both walk it.
// A walker (Writer or Reader below) visits scalars (Float, Int, Double),
// arrays (Floats, FloatRows, Doubles), a table of its own or one inlined in
// its parent (Table), and an array of tables (Tables).
template <class Fields>
void Describe(Fields& f, FirstOrderSection& s) {
  // The key is part of the file format: renaming it changes what is written and makes presets with
  // the old key fail as missing the new one.
  f.Float("c0", s.c0);
  f.Float("c1", s.c1);
  f.Float("c2", s.c2);
}

template <class Fields>
void Describe(Fields& f, SecondOrderSection& s) {
  // The order of calls sets the order of lines in the output. Reading goes by name, so a file may
  // list its keys in another order.
  f.Float("b2", s.b2);
  f.Float("b1", s.b1);
  f.Float("b0", s.b0);
  f.Float("a2", s.a2);
  f.Float("a1", s.a1);
}

template <class Fields>
void Describe(Fields& f, BandCompressorParams& b) {
  // Inlined, so the whole section stays on one line within its parent: split = { c0 = ..., c1 =
  // ..., c2 = ... }.
  f.Table("split", true, [&] { Describe(f, b.split); });
  f.Float("attackCoef", b.attackCoef);
  f.Float("releaseCoef", b.releaseCoef);
  f.Float("slope", b.slope);
  f.Float("thresholdDb", b.thresholdDb);
  f.Int("enable", b.enable);
}

template <class Fields>
void Describe(Fields& f, ParameterBlock& p) {
  // The bodies capture by reference, which works because Table runs them before it returns.
  auto section = [&](const char* name, SecondOrderSection& s) {
    f.Table(name, false, [&] { Describe(f, s); });
  };
  auto first = [&](const char* name, FirstOrderSection& s) {
    f.Table(name, false, [&] { Describe(f, s); });
  };
  f.Float("oscStepCos", p.oscStepCos);
  f.Float("oscStepSin", p.oscStepSin);
  f.Float("oscSquareGain", p.oscSquareGain);
  f.Float("oscLinearGain", p.oscLinearGain);
  first("inputSection", p.inputSection);
  // Integers are checked on reading only for type and 32-bit range, so a mode or flag with an
  // unexpected number is passed on unchanged.
  f.Int("blendMode", p.blendMode);
  f.Float("blendAmount", p.blendAmount);
  f.Int("feedbackDetect", p.feedbackDetect);
  f.Float("detectorGain", p.detectorGain);
  // Written as five [[parameters.detectorSections]] tables in index order. The reader accepts
  // exactly five, so changing the count makes existing presets unreadable.
  f.Tables("detectorSections", 5, false, [&](int i) { Describe(f, p.detectorSections[i]); });
  f.Table("bandCompA", false, [&] { Describe(f, p.bandCompA); });
  f.Table("bandCompB", false, [&] { Describe(f, p.bandCompB); });
  f.Float("timingScale", p.timingScale);
  f.Float("fixedCoefMajor", p.fixedCoefMajor);
  f.Float("fixedCoefMinor", p.fixedCoefMinor);
  f.Float("gainFloor", p.gainFloor);
  f.Float("gainC0", p.gainC0);
  f.Float("gainC1", p.gainC1);
  f.Float("gainC2", p.gainC2);
  f.Float("gainC3", p.gainC3);
  section("outputSection1", p.outputSection1);
  section("outputSection2", p.outputSection2);
  first("outputSplit", p.outputSplit);
  f.Float("outputGain", p.outputGain);
  section("noiseSection", p.noiseSection);
  f.Float("noiseLevel", p.noiseLevel);
  first("satShelf1", p.satShelf1);
  f.Float("satShelf1Filtered", p.satShelf1Filtered);
  f.Float("satShelf1Direct", p.satShelf1Direct);
  first("satShelf2", p.satShelf2);
  f.Float("satShelf2Filtered", p.satShelf2Filtered);
  f.Float("satShelf2Direct", p.satShelf2Direct);
  f.Float("clipKnee", p.clipKnee);
  f.Float("clipNegGain", p.clipNegGain);
  f.Float("clipPosGain", p.clipPosGain);
  f.Float("clipLinear", p.clipLinear);
  f.Int("bypass", p.bypass);
  f.Int("saturationEnable", p.saturationEnable);
}

template <class Fields>
void Describe(Fields& f, LevelCurveTables& c) {
  // Passes the address of the first element and treats the two rows as one run of floats, with
  // column c of row r at r * kPoints + c.
  f.FloatRows("levelPoints", &c.levelPoints[0][0], 2, LevelCurveTables::kPoints);
  f.FloatRows("levelValues", &c.levelValues[0][0], 2, LevelCurveTables::kPoints);
}

template <class Fields>
void Describe(Fields& f, TimingTables& t) {
  f.Floats("timingPoints", t.timingPoints, TimingTables::kPoints);
  f.Floats("timingMajor", t.timingMajor, TimingTables::kPoints);
  f.Floats("timingMinor", t.timingMinor, TimingTables::kPoints);
}

template <class Fields>
void Describe(Fields& f, InstanceState& s, double* store) {
  // The filter store is a separate argument because it belongs to the blocks and not to the
  // instance state, though both end up in the state table.
  f.Int("noiseSeed", s.noiseSeed);
  f.Float("oscCos", s.oscCos);
  f.Float("oscSin", s.oscSin);
  // Inlined, giving one array line with a small table for each channel.
  f.Tables("channels", 2, true, [&](int c) {
    f.Float("feedbackSample", s.channels[c].feedbackSample);
    f.Float("envelopeA", s.channels[c].envelopeA);
    f.Float("envelopeB", s.channels[c].envelopeB);
  });
  f.Double("cellMajor", s.cellMajor);
  f.Double("cellMinor", s.cellMinor);
  f.Floats("inputPeak", s.inputPeak, 2);
  f.Float("inputPeakAll", s.inputPeakAll);
  f.Floats("outputPeak", s.outputPeak, 2);
  f.Float("outputPeakAll", s.outputPeakAll);
  f.Float("cellMin", s.cellMin);
  // One flat array for the whole store; its length depends on the slot count, so a preset written
  // with another count is refused.
  f.Doubles("filterStore", store, 2 * ORVO_SLOTS_PER_CHANNEL);
}

template <class Fields>
void Describe(Fields& f, kit::Blocks& b, double& sampleRate) {
  // A key of the root, so it has to come before the first table header in the text.
  f.Double("sampleRate", sampleRate);
  f.Table("parameters", false, [&] { Describe(f, b.params); });
  f.Table("levelCurves", false, [&] { Describe(f, b.curves); });
  f.Table("timingTables", false, [&] { Describe(f, b.timing); });
  f.Table("state", false, [&] { Describe(f, b.state, b.store); });
}

// ---------------------------------------------------------------- writing

std::string Number(double value) {
  std::ostringstream out;
  // The toml library does the spelling, so a whole number keeps its decimal point, as in 1.0, and
  // infinity comes out as inf, both of which read back as floats.
  out << toml::value<double>(value);
  return out.str();
}

std::string Number(int64_t value) {
  std::ostringstream out;
  out << toml::value<int64_t>(value);
  return out.str();
}

// Values are widened to double, which is exact for floats: 1 and 2.5 give [ 1.0, 2.5 ]. The
// closing bracket is added with the last value, so count must be at least 1.
template <typename T>
std::string List(const T* values, int count) {
  std::string text = "[ ";
  for (int i = 0; i < count; ++i) {
    text += Number(static_cast<double>(values[i]));
    text += i + 1 < count ? ", " : " ]";
  }
  return text;
}

// TOML wants a table's own keys before its sub-tables, so each table
// collects its lines and its sub-tables separately and prints them in that
// order.
struct TableText {
  std::string header;  // empty for the root and for inline tables
  std::vector<std::string> lines;
  std::vector<std::unique_ptr<TableText>> children;
};

// Only reads the values, although the shared walk hands them over as non-const references. The
// root must outlive the writer, which keeps a pointer to it.
class Writer {
 public:
  explicit Writer(TableText& root) { stack_.push_back({&root, ""}); }

  void Float(const char* name, float& value) {
    Put(name, Number(static_cast<double>(value)));
  }
  void Int(const char* name, int32_t& value) {
    // The cast picks the overload: a 32-bit integer converts equally well to double and to
    // int64_t, so the call would otherwise be ambiguous.
    Put(name, Number(static_cast<int64_t>(value)));
  }
  void Double(const char* name, double& value) { Put(name, Number(value)); }
  void Floats(const char* name, float* values, int count) {
    Put(name, List(values, count));
  }
  void Doubles(const char* name, double* values, int count) {
    Put(name, List(values, count));
  }
  void FloatRows(const char* name, float* values, int rows, int columns) {
    std::string text = "[\n";
    // Puts each row on its own line. The comma after the last row is allowed in a TOML array.
    for (int r = 0; r < rows; ++r) text += "  " + List(values + r * columns, columns) + ",\n";
    Put(name, text + "]");
  }

  void Table(const char* name, bool inlined, const std::function<void()>& body) {
    if (inlined) {
      Put(name, Inline(body));
      return;
    }
    auto child = std::make_unique<TableText>();
    const std::string path = Join(name);
    child->header = "[" + path + "]";
    // Taken before the move below hands the child to its parent. The object itself stays where it
    // is, so the pointer remains good while the body fills it.
    TableText* raw = child.get();
    Top().children.push_back(std::move(child));
    // Until the matching pop, whatever the body visits lands in this child. The stored path gives
    // nested headers their full name, such as [parameters.bandCompA].
    stack_.push_back({raw, path});
    body();
    stack_.pop_back();
  }

  void Tables(const char* name, int count, bool inlined,
              const std::function<void(int)>& body) {
    if (inlined) {
      std::string text = "[ ";
      for (int i = 0; i < count; ++i) {
        text += Inline([&] { body(i); });
        text += i + 1 < count ? ", " : " ]";
      }
      Put(name, text);
      return;
    }
    const std::string path = Join(name);
    for (int i = 0; i < count; ++i) {
      auto child = std::make_unique<TableText>();
      // Each element repeats the same header and TOML adds one table to the array each time, so
      // the path carries no index.
      child->header = "[[" + path + "]]";
      TableText* raw = child.get();
      Top().children.push_back(std::move(child));
      stack_.push_back({raw, path});
      body(i);
      stack_.pop_back();
    }
  }

 private:
  struct Level {
    TableText* table;
    std::string path;
  };

  TableText& Top() { return *stack_.back().table; }
  std::string Join(const char* name) const {
    return stack_.back().path.empty() ? name : stack_.back().path + "." + name;
  }
  void Put(const char* name, const std::string& value) {
    Top().lines.push_back(std::string(name) + " = " + value);
  }

  // Runs the body against a temporary table and joins its lines between braces. Sub-tables with
  // their own header would be dropped here, so a body used inline may visit only scalars, arrays
  // and other inlined tables, and at least one of them. The empty path is enough because no
  // headers are built from it.
  std::string Inline(const std::function<void()>& body) {
    TableText scratch;
    stack_.push_back({&scratch, ""});
    body();
    stack_.pop_back();
    std::string text = "{ ";
    for (std::size_t i = 0; i < scratch.lines.size(); ++i) {
      text += scratch.lines[i];
      text += i + 1 < scratch.lines.size() ? ", " : " }";
    }
    return text;
  }

  std::vector<Level> stack_;
};

// Goes depth first: a table's own lines, then each child in the order it was added. The root has
// no header, so its keys open the text.
void Print(const TableText& table, std::string& out) {
  if (!table.header.empty()) out += "\n" + table.header + "\n";
  for (const auto& line : table.lines) out += line + "\n";
  for (const auto& child : table.children) Print(*child, out);
}

// ---------------------------------------------------------------- reading

const char* TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

// Throws PresetError at the first entry that is absent, of the wrong type, of the wrong length or
// out of range. Values visited before that have already been stored, so the target is only
// complete if the whole walk returns.
class Reader {
 public:
  // Keeps a pointer to the root and a reference to the file name, so both must outlive the reader.
  Reader(const toml::table& root, const std::string& file) : file_(file) {
    stack_.push_back({&root, "", {}});
  }

  void Float(const char* name, float& value) {
    const toml::node& node = Need(name);
    value = ToFloat(node, Join(name));
  }

  void Int(const char* name, int32_t& value) {
    const toml::node& node = Need(name);
    const std::string path = Join(name);
    const auto* integer = node.as_integer();
    if (integer == nullptr) Fail(node, path, std::string("expected an integer, found ") + TypeName(node));
    const int64_t v = integer->get();
    // TOML integers have 64 bits: 3000000000 parses but exceeds the 32-bit limit of 2147483647,
    // and would change value in the cast.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      Fail(node, path, "out of the range of a 32-bit integer");
    }
    value = static_cast<int32_t>(v);
  }

  void Double(const char* name, double& value) {
    const toml::node& node = Need(name);
    value = ToDouble(node, Join(name));
  }

  void Floats(const char* name, float* values, int count) {
    const std::string path = Join(name);
    const toml::array& array = NeedArray(Need(name), path, count);
    // The length has been checked by now, so get(i) finds an element for each index.
    for (int i = 0; i < count; ++i) values[i] = ToFloat(*array.get(i), Index(path, i));
  }

  void Doubles(const char* name, double* values, int count) {
    const std::string path = Join(name);
    const toml::array& array = NeedArray(Need(name), path, count);
    for (int i = 0; i < count; ++i) values[i] = ToDouble(*array.get(i), Index(path, i));
  }

  void FloatRows(const char* name, float* values, int rows, int columns) {
    const std::string path = Join(name);
    const toml::array& array = NeedArray(Need(name), path, rows);
    for (int r = 0; r < rows; ++r) {
      const std::string rowPath = Index(path, r);
      const toml::array& row = NeedArray(*array.get(r), rowPath, columns);
      for (int c = 0; c < columns; ++c) {
        values[r * columns + c] = ToFloat(*row.get(c), Index(rowPath, c));
      }
    }
  }

  // The inline flag is ignored: once parsed, a table in braces and one under a header look the
  // same.
  void Table(const char* name, bool, const std::function<void()>& body) {
    const toml::node& node = Need(name);
    const std::string path = Join(name);
    const auto* table = node.as_table();
    if (table == nullptr) Fail(node, path, std::string("expected a table, found ") + TypeName(node));
    Enter(*table, path, body);
  }

  void Tables(const char* name, int count, bool,
              const std::function<void(int)>& body) {
    const std::string path = Join(name);
    const toml::array& array = NeedArray(Need(name), path, count, "tables");
    for (int i = 0; i < count; ++i) {
      const toml::node& element = *array.get(i);
      // Errors name the element by a zero-based index, as in parameters.detectorSections[2].
      const std::string elementPath = Index(path, i);
      const auto* table = element.as_table();
      if (table == nullptr) {
        Fail(element, elementPath, std::string("expected a table, found ") + TypeName(element));
      }
      Enter(*table, elementPath, [&] { body(i); });
    }
  }

  // Every key of the root that the shape does not name is an error too.
  void CheckRoot() { CheckUnknown(stack_.back()); }

  // Being noreturn, it lets callers use a pointer right after testing it for null. A message reads
  // like file:12: parameters.gainC0: expected a number, found a string.
  [[noreturn]] void Fail(const toml::node& node, const std::string& path,
                         const std::string& what) const {
    throw PresetError(Where(node) + path + ": " + what);
  }

  std::string Where(const toml::node& node) const {
    const auto line = node.source().begin.line;
    return file_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
  }

 private:
  struct Level {
    const toml::table* table;
    std::string path;
    // The transparent comparison lets CheckUnknown look up a string view without building a string
    // for each key.
    std::set<std::string, std::less<>> seen;
  };

  std::string Join(const char* name) const {
    return stack_.back().path.empty() ? name : stack_.back().path + "." + name;
  }
  static std::string Index(const std::string& path, int i) {
    return path + "[" + std::to_string(i) + "]";
  }

  // Finds the key in the current table and marks it as seen, which is what later clears it in
  // CheckUnknown. An absent key has no position of its own, so the error points to the table that
  // should hold it.
  const toml::node& Need(const char* name) {
    Level& level = stack_.back();
    const toml::node* node = level.table->get(name);
    if (node == nullptr) {
      throw PresetError(Where(*level.table) + "missing field " + Join(name));
    }
    level.seen.insert(name);
    return *node;
  }

  const toml::array& NeedArray(const toml::node& node, const std::string& path, int count,
                               const char* what = "values") const {
    const auto* array = node.as_array();
    if (array == nullptr) Fail(node, path, std::string("expected an array, found ") + TypeName(node));
    if (array->size() != static_cast<std::size_t>(count)) {
      Fail(node, path, "expected an array of " + std::to_string(count) + " " + what +
                           ", found " + std::to_string(array->size()));
    }
    return *array;
  }

  double ToDouble(const toml::node& node, const std::string& path) const {
    if (const auto* f = node.as_floating_point()) return f->get();
    // A whole number typed without a decimal point is accepted, so 48000 works as well as 48000.0.
    // Beyond 2^53 the conversion rounds.
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    Fail(node, path, std::string("expected a number, found ") + TypeName(node));
  }

  float ToFloat(const toml::node& node, const std::string& path) const {
    const double d = ToDouble(node, path);
    const float f = static_cast<float>(d);
    // Refuses a finite number that becomes infinite as a float, such as 1e39, since the limit is
    // near 3.4e38. An inf or nan spelled out in the file passes, and very small numbers round to
    // zero without an error.
    if (std::isfinite(d) && !std::isfinite(f)) {
      Fail(node, path, "out of the range of a 32-bit float");
    }
    return f;
  }

  void Enter(const toml::table& table, const std::string& path, const std::function<void()>& body) {
    stack_.push_back({&table, path, {}});
    body();
    // Has to run before the pop, since the set of seen keys goes away with the level.
    CheckUnknown(stack_.back());
    stack_.pop_back();
  }

  // Every described field is required, so a misspelt key is normally reported as the missing
  // correct name first; this catches keys that are there in addition.
  void CheckUnknown(const Level& level) const {
    for (const auto& [key, node] : *level.table) {
      if (level.seen.count(key.str()) == 0) {
        const std::string path =
            level.path.empty() ? std::string(key.str()) : level.path + "." + std::string(key.str());
        throw PresetError(Where(node) + "unknown field " + path);
      }
    }
  }

  const std::string& file_;
  std::vector<Level> stack_;
};

}  // namespace

std::string FormatPreset(const kit::Blocks& blocks, double sampleRate,
                         const std::string& comment) {
  // The walk takes references; writing reads them only.
  kit::Blocks copy(blocks);
  TableText root;
  Writer writer(root);
  // The sample rate was passed by value, so the walk's reference binds to a local copy.
  Describe(writer, copy, sampleRate);
  std::string out;
  std::istringstream lines(comment);
  // Each line of the comment gets its own mark, and an empty one becomes a bare # with no trailing
  // space. A final line break in the comment adds no extra line.
  for (std::string line; std::getline(lines, line);) out += line.empty() ? "#\n" : "# " + line + "\n";
  if (!comment.empty()) out += "\n";
  Print(root, out);
  return out;
}

Preset ParsePreset(std::string_view text, const std::string& path) {
  toml::table root;
  try {
    root = toml::parse(text, std::string_view(path));
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    // Syntax errors carry both line and column; errors found later by the reader give the line
    // only.
    throw PresetError(path + ":" + std::to_string(begin.line) + ":" +
                      std::to_string(begin.column) + ": " + std::string(error.description()));
  }
  Preset preset;
  // Words the library does not read start at zero, whatever Blocks() leaves
  // there, so a preset always gives the same bytes.
  preset.blocks.params = ParameterBlock{};
  preset.blocks.curves = LevelCurveTables{};
  preset.blocks.timing = TimingTables{};
  preset.blocks.state = InstanceState{};
  for (double& slot : preset.blocks.store) slot = 0.0;

  Reader reader(root, path);
  Describe(reader, preset.blocks, preset.sampleRate);
  reader.CheckRoot();

  // The walk has already required this key, so the lookup cannot come back null.
  const toml::node& rate = *root.get("sampleRate");
  preset.sampleRateLine = static_cast<int>(rate.source().begin.line);
  // Written as a negated comparison so that NaN is refused along with zero and negative rates;
  // infinity needs the second test.
  if (!(preset.sampleRate > 0.0) || !std::isfinite(preset.sampleRate)) {
    reader.Fail(rate, "sampleRate", "must be a positive number of hertz");
  }
  return preset;
}

Preset ReadPreset(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PresetError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  // An empty file gives empty text, which parses as an empty table and then fails on the missing
  // sampleRate.
  text << in.rdbuf();
  if (in.bad()) throw PresetError(path + ": cannot read: " + std::strerror(errno));
  return ParsePreset(text.str(), path);
}

void WritePreset(const std::string& path, const kit::Blocks& blocks, double sampleRate,
                 const std::string& comment) {
  const std::string text = FormatPreset(blocks, sampleRate, comment);
  // A preset that does not read back to what was written would silently
  // change the sound; refuse to leave one behind.
  const Preset back = ParsePreset(text, path);
  // Comparing text rather than numbers tells -0.0 from 0.0 and lets NaN match itself, neither of
  // which == on the values would do.
  if (FormatPreset(back.blocks, back.sampleRate, comment) != text) {
    throw std::runtime_error(path + ": the preset does not read back to the same values");
  }
  // Opened only after the check has passed, so a refused preset does not touch the target path.
  // Commit comes last, once the whole text has been handed over.
  AtomicFile file(path);
  WriteAll(file.fd(), text.data(), text.size(), path);
  file.Commit();
}

}  // namespace orvo::render
