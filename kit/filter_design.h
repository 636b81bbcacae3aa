// Textbook designs of the library's filter records: bilinear-transform
// second-order sections (prewarped at their corner) and first-order allpass
// splits, and one-pole coefficients from time constants. Every second-order
// section is stored so that its float coefficients keep the design's corner
// and DC gain.
#pragma once

#include "orvo.h"

namespace orvo::kit {

// A section from its normalised transfer function
// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), in the record's order.
SecondOrderSection Section(double b0, double b1, double b2, double a1, double a2);

// y = x.
SecondOrderSection PassThrough();

// Second-order low-pass and high-pass at f0 with quality q.
SecondOrderSection LowPass(double f0, double q, double sampleRate);
SecondOrderSection HighPass(double f0, double q, double sampleRate);

// Low shelf at f0 (shelf slope 1): gainDb below f0, unity well above.
SecondOrderSection LowShelf(double f0, double gainDb, double sampleRate);

// First-order allpass with its phase at -90 degrees at f0, as the library's
// split records use it: the sum band (x + y)/2 is the first-order low band
// below f0, the difference band (x - y)/2 the high band.
FirstOrderSection AllpassSplit(double f0, double sampleRate);

// The weight a one-pole smoother keeps of its old value each frame, so that
// it moves 1 - 1/e of the way to its target in tau seconds.
double OnePole(double tauSeconds, double sampleRate);

// The sum of the squared impulse response of a section as the library runs
// it (coefficients as stored): the power gain it gives white noise. Closed
// form: accurate to about 1e-9 where the response has no deep notch at DC
// (a low-pass, a shelf); a high-pass with poles near 1 loses digits.
double NoisePowerGain(const SecondOrderSection& section);

// A corner frequency kept safely below Nyquist.
double BelowNyquist(double f0, double sampleRate);

}  // namespace orvo::kit
