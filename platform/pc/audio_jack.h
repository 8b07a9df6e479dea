#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// The card's input jack (its microphone input, where the radio's audio comes
// in). The card's converter pulls the signal at its programmed rate; samples
// are in 16-bit sample units (full scale +-32768) and may exceed it before the
// converter clips. A jack with nothing plugged in gives silence.
class InputJack {
public:
    virtual ~InputJack() = default;
    // The next `count` samples of the signal at `rate_hz`. The jack keeps its
    // own time: a change of rate goes on from where the signal stands.
    virtual void read(int rate_hz, float* out, size_t count) = 0;
    // True once the jack has nothing more to give than silence (a recording
    // played to its end); a live source never runs out.
    virtual bool exhausted() const { return false; }
};

// The card's output jack (to the transmitter), after the mixer's volumes.
class OutputJack {
public:
    virtual ~OutputJack() = default;
    virtual void write(int rate_hz, const float* samples, size_t count) = 0;
};

// A tap on the converter itself: the samples exactly as the program handed
// them over, before any volume (what --output records).
class ConverterTap {
public:
    virtual ~ConverterTap() = default;
    virtual void converted(int rate_hz, const int16_t* samples, size_t count) = 0;
};

}  // namespace pc
