#pragma once
// The receive side: the graphics screen and its palettes, the input scope,
// the Hellschreiber receiver and its screen.
#include <cstdint>

#include "platform/dos.h"
#include "platform/graphics.h"

extern int16_t g_driver;  // 9, VGA
extern int16_t g_mode;    // 2, 640x480 in 16 colours
extern palettetype newpalette;  // the colour scale, filled at start-up
extern int16_t grey;      // 0 colour scale, -1 grey scale
extern union REGS regs;   // register block of greypal's BIOS call
extern int16_t r, g, b;   // the grey level being programmed
extern int16_t mgain;     // twice the microphone level of mixer register 0x3A
extern float h2[100];     // the receive band-pass filter
extern float zz2[100];    // its delay line, zz2[0] the newest sample
extern int16_t threshold; // the display threshold, 1..50
extern char opstring[80]; // formatted status lines

int16_t setupgraph();
void greypal();
void beep();
// The text-screen message of a mode whose graphics screen cannot be opened.
void nographics();

void grapho();

int16_t hellsch();
void hellschtitle();
// One key of the receive screen: 0 go on sampling, 1 draw the screen again,
// 2 leave the mode.
int16_t hellschkey(uint16_t c);
// One sample through the band-pass filter and its delay line: the magnitude
// of the filter output, truncated.
int32_t hellfilter(int sample);
// The receiver's samples go to the filter a pixel at a time.
constexpr int kPixelSamples = 16;  // 245 pixel values a second
// One sample for the pixel being summed: held back until the pixel's 16th,
// which returns the sum of the 16 magnitudes that hellfilter would give one
// by one; before it, 0. The samples held back are not in zz2 yet.
int32_t hellqueue(int sample);
// The samples held back go through the delay line, their outputs dropped,
// as a pixel left unfinished drops its sum: whenever the receive loop stops
// before a pixel's end.
void hellflush();
