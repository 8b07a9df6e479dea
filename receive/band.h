#pragma once
// Where the receive screen paints and at what rate it captures: the
// receiver's own facts, which the station's tape reads as well.
#include <cstdint>

// Capture for the receiver: every second sample of 7844 Hz reaches the
// filter, 3922 samples per second.
constexpr int16_t kRxRate = 7844;

// The raster band's viewport on the screen: 300 columns of 2 dots, 14 pixels
// of 2 rows each, in two copies 27 rows apart.
constexpr int kBandLeft = 0;
constexpr int kBandTop = 200;
constexpr int kBandRight = 600;
constexpr int kBandBottom = 254;
constexpr int16_t kLastColumn = 598;  // horz of the rightmost column
