#pragma once

namespace quellvar::testing {

// The source tree and the build folder of these tests, written into a
// generated file when they are configured (tests/CMakeLists.txt): a clone in
// another folder changes that one file, and the compiler cache keeps the
// rest.
const char* source_dir();
const char* binary_dir();

}  // namespace quellvar::testing
