// SPDX-License-Identifier: Apache-2.0
// The byte strings of the tests live in testkit/, which the benchmarks share.
#pragma once

#include "testkit/bytes.h"
