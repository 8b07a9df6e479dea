#pragma once
// The BGI graphics operations the scope and the receive screen use, on the
// VGA's 640x480 16-colour mode. Coordinates are (x, y), (0, 0) top left, y
// downward, relative to the current viewport.
#include <cstdint>

enum graphics_drivers { DETECT = 0, VGA = 9 };
enum graphics_modes { VGALO = 0, VGAMED = 1, VGAHI = 2 };
enum graphics_errors { grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grInvalidMode = -10, grError = -11 };

struct palettetype {
    unsigned char size;
    signed char colors[16];
};

void initgraph(int16_t* driver, int16_t* mode, const char* driver_path);
int graphresult();
void closegraph();
void cleardevice();
void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();
void moveto(int x, int y);
void lineto(int x, int y);
int getx();
int gety();
void putpixel(int x, int y, int colour);
void outtextxy(int x, int y, const char* text);
void setcolor(int colour);
int getcolor();
void setpalette(int index, int value);
void setallpalette(const palettetype* palette);
bool graphics_open();
