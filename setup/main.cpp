// KELPIN2, the configuration program.
#include "platform/faults.h"
#include "setup/kelpin.h"

int main(int argc, char** argv) {
    platform::faults::armFromEnvironment();
    return runKelpin(argc, argv);
}
