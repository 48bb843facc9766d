// Automatic gain: keeps the loudest band of the last second near the top
// of the scale. It follows the peak level over a sliding one-second window,
// so the beat of the music does not make it pump; the gain comes down
// quickly (loud material must not stay clipped) and goes up more gently.
// From any start it settles within 2 s. Near-silence leaves the gain as it
// is, so pauses do not blow up the noise floor.
#ifndef QUILLET_AUTO_GAIN_H
#define QUILLET_AUTO_GAIN_H

#include <cstddef>
#include <vector>

class auto_gain {
public:
    explicit auto_gain(double frames_per_second);

    // Takes this frame's loudest band level in dB and returns the gain in
    // dB to apply to the frame.
    double update(double peak_db);

    double gain_db() const { return gain_db_; }

    static constexpr double target_db = -3;    // where the window's peak lands
    static constexpr double silence_db = -80;  // below this, the gain holds
    static constexpr double min_gain_db = -30;
    static constexpr double max_gain_db = 40;

private:
    std::vector<double> window_; // the last second of peak levels, a ring
    std::size_t next_ = 0;
    double gain_db_ = 0;
    double fall_;   // per-frame share of the way to a lower target gain
    double rise_;   // and to a higher one
};

#endif
