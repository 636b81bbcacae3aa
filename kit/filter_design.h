// The library's filter records from their analogue prototypes: low-passes
// fitted to the prototype's magnitude, bilinear-transform high-passes and
// shelves (prewarped at their corner), first-order allpass splits, and
// one-pole coefficients from time constants. Every second-order section is
// stored so that its float coefficients keep the design's corner and DC gain.
#pragma once

#include "orvo.h"

namespace orvo::kit {

// A section from its normalised transfer function
// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), in the record's order.
SecondOrderSection Section(double b0, double b1, double b2, double a1, double a2);

// y = x.
SecondOrderSection PassThrough();

// Second-order low-pass and high-pass at f0 with quality q. The low-pass's
// magnitude follows the analogue prototype's up to 0.8 Nyquist for a corner
// anywhere up to Nyquist (within 0.03 dB from 20 Hz to 16 kHz for the kit's
// corners at 44.1 to 192 kHz), where a bilinear one would warp; the
// high-pass is bilinear, its corners lying far enough below Nyquist.
SecondOrderSection LowPass(double f0, double q, double sampleRate);
SecondOrderSection HighPass(double f0, double q, double sampleRate);

// Low shelf at f0 (shelf slope 1): gainDb below f0, unity well above.
SecondOrderSection LowShelf(double f0, double gainDb, double sampleRate);

// First-order allpass with its phase at -90 degrees at f0, as the library's
// split records use it: the sum band (x + y)/2 is the first-order low band
// below f0, the difference band (x - y)/2 the high band, each the analogue
// band on the bilinear warped axis, exact at the crossover. Near Nyquist the
// warp takes the low band further down than the analogue one (at 16 kHz by
// up to 5.6 dB at 44.1 kHz and 0.2 dB at 192 kHz); see the definition for
// why it stays. A corner at or above 0.45 fs is held there.
FirstOrderSection AllpassSplit(double f0, double sampleRate);

// The weight a one-pole smoother keeps of its old value each frame, so that
// it moves 1 - 1/e of the way to its target in tau seconds.
double OnePole(double tauSeconds, double sampleRate);

// The sum of the squared impulse response of a section as the library runs
// it (coefficients as stored): the power gain it gives white noise. Closed
// form: accurate to about 1e-9 where the response has no deep notch at DC
// (a low-pass, a shelf); a high-pass with poles near 1 loses digits.
double NoisePowerGain(const SecondOrderSection& section);

// A corner held at Nyquist at most. The fitted low-pass follows its
// prototype for any corner up to there, so at every rate from 40 kHz on the
// kit's corners are their own (20 kHz at 44.1 kHz); beyond, the prototype
// has no corner within the band, and the section becomes a low-pass at the
// band's top.
double BelowNyquist(double f0, double sampleRate);

}  // namespace orvo::kit
