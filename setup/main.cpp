// KELPIN2, the configuration program.
#include "setup/kelpin.h"

int main(int argc, char** argv) { return runKelpin(argc, argv); }
