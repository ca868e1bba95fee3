// ZARVO2's own main under another name, so that the toss target runs the
// mail processor in-process, command line, start-up and shut-down included.
#define main zarvo2Main
#include "mailproc/main.cpp"
