// SPDX-License-Identifier: Apache-2.0
#include "zem/zem.h"

// Hands the command line to zem_main, whose result becomes the exit code.
int main(int argc, char** argv) {
    return zem_main(argc, argv);
}
