// The graphics library. // Placeholder so the tree links; its owner replaces it.
#include "bgi/graphics.h"
const unsigned char cga_driver[] = {0};
int registerbgidriver(const void*) { return 0; }
void initgraph(int*, int*, const char*) {}
void closegraph() {}
void setaspectratio(int, int) {}
void settextstyle(int, int, int) {}
void settextjustify(int, int) {}
void setcolor(int) {}
void setfillstyle(int, int) {}
void bar(int, int, int, int) {}
void rectangle(int, int, int, int) {}
void line(int, int, int, int) {}
void arc(int, int, int, int, int) {}
void circle(int, int, int) {}
void outtextxy(int, int, const char*) {}
void putimage(int, int, const void*, int) {}
void getimage(int, int, int, int, void*) {}
unsigned imagesize(int, int, int, int) { return 4; }
