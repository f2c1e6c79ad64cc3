# Sourced by sanitize.sh and fuzz.sh: the one Clang 14 build with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage hooks
# that both use, so that CI compiles the core for them once. The tests link
# it without libFuzzer (the sanitizers' runtime answers the hooks), the fuzz
# targets with it.
# New build folders use Ninja (see the Makefile).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
FAULT_BUILD_DIR=${FAULT_BUILD_DIR:-build-fuzz}

configure_fault_build() {
  cmake -S . -B "$FAULT_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQUELLVAR_FUZZ=ON \
    -DQUELLVAR_BUILD_TESTS=ON -DQUELLVAR_BUILD_APP=OFF -DQUELLVAR_BUILD_BENCH=OFF >/dev/null
}
