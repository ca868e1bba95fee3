// MUDREY2's own main under another name, so that its target runs the
// maintenance program in-process, command line, start-up and end included.
#define main mudrey2Main
#include "maint/main.cpp"
