// What the About texts of the programs tell about the build: the date it was
// compiled on and the processor it was compiled for.
#pragma once

#ifndef ZARVO_BUILD_DATE
#define ZARVO_BUILD_DATE __DATE__
#endif

// The processor this program was compiled for, as Linux's uname names it.
// Like the build date, About tells what was built, not the machine it runs on
// (an i686 build on an x86_64 kernel is still an i686 program).
#if defined(__x86_64__)
#define ZARVO_BUILD_PROCESSOR "x86_64"
#elif defined(__i686__)
#define ZARVO_BUILD_PROCESSOR "i686"
#elif defined(__i386__)
#define ZARVO_BUILD_PROCESSOR "i386"
#elif defined(__aarch64__)
#define ZARVO_BUILD_PROCESSOR "aarch64"
#elif defined(__arm__) && __ARM_ARCH == 7
#define ZARVO_BUILD_PROCESSOR "armv7l"
#elif defined(__arm__)
#define ZARVO_BUILD_PROCESSOR "arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define ZARVO_BUILD_PROCESSOR "riscv64"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#define ZARVO_BUILD_PROCESSOR "ppc64le"
#elif defined(__loongarch64)
#define ZARVO_BUILD_PROCESSOR "loongarch64"
#elif defined(__mips64)
#define ZARVO_BUILD_PROCESSOR "mips64"
#else
#define ZARVO_BUILD_PROCESSOR "unknown"
#endif
