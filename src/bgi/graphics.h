// Our graphics library: the calls the player makes, in the CGA 640x200 two-colour mode,
// drawing into the emulated video memory.
#pragma once

constexpr int bgi_cga = 1;    // driver
constexpr int bgi_cga_hi = 4; // mode: 640x200, two colours
constexpr int bgi_copy_put = 0;
constexpr int bgi_xor_put = 1;
constexpr int bgi_or_put = 2;
constexpr int bgi_and_put = 3;
constexpr int bgi_not_put = 4; // copy of the inverse
constexpr int bgi_empty_fill = 0;
constexpr int bgi_solid_fill = 1;

// The CGA driver linked into the program.
extern const unsigned char cga_driver[];

int registerbgidriver(const void* driver);
void initgraph(int* driver, int* mode, const char* path);
void closegraph();
void setaspectratio(int xasp, int yasp);
void settextstyle(int font, int direction, int charsize);
void settextjustify(int horiz, int vert);
void setcolor(int color);
void setfillstyle(int pattern, int color);
void bar(int left, int top, int right, int bottom);
void rectangle(int left, int top, int right, int bottom);
void line(int x1, int y1, int x2, int y2);
void arc(int x, int y, int start_angle, int end_angle, int radius);
void circle(int x, int y, int radius);
void outtextxy(int x, int y, const char* text);
void putimage(int left, int top, const void* bitmap, int op);
void getimage(int left, int top, int right, int bottom, void* bitmap);
unsigned imagesize(int left, int top, int right, int bottom);
