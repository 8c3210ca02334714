#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   scripts/test.sh                    the normal build (build/) and the whole suite
#   scripts/test.sh --sanitize         AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/):
#                                      the whole suite, fuzz corpora replayed
#   scripts/test.sh --sanitize=parsers the same build, only the engine's and the stand-ins' tests of
#                                      the file parsers, scripts, files and sound, and the fuzz replays
#   scripts/test.sh --sanitize=thread  ThreadSanitizer (build-tsan/): the thread-heavy tests (file
#                                      manager and load thread, resources, sound, folder watching,
#                                      memory areas), the message box watch and the window tests,
#                                      which run the game itself
# Further words go to ctest (for example -R Sound).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=""
if [ $# -gt 0 ]; then
  case "$1" in
    --sanitize|--sanitize=address) mode=address; shift ;;
    --sanitize=parsers) mode=parsers; shift ;;
    --sanitize=thread) mode=thread; shift ;;
  esac
fi
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
jobs="$(nproc)"

if [ -z "$mode" ]; then
  bash scripts/build.sh
  ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 "$@"
  exit 0
fi

bash scripts/install-deps.sh --tests
supp="$PWD/tests/sanitizers"
if [ "$mode" != thread ]; then
  dir=build-asan
  # The parser part builds only the test files that hold its tests (the same expression).
  parsers='^(Fuzz\.|PackFileTest|FileManager|FileConcurrencyTest|File\.|ResourceTest|QZS|GameObjectTest|'
  parsers+='ModelDataTest|AnimationDataTest|PmdImportTest|TextReaderTest|TXTScan|D3DX9TexTest|D3DX9EffectTest|'
  parsers+='EffectEmitterTest|ParticleTest|Sound|OggDec|LoopInfoTest|WuVorbisTest|XAudio2Test|MemoryAreas)'
  only=""
  [ "$mode" = parsers ] && only="$parsers"
  bash scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZL_SANITIZE=address "-DQZL_TESTS_ONLY=$only"
  # Leaks are checked at every exit; tests/sanitizers/lsan.supp names the system libraries' own
  # leaks by module, and the test programs keep those libraries loaded so their frames have a name.
  # intercept_tls_get_addr=0: the leak check's own walk of a thread's dynamic TLS (the blocks of
  # libraries loaded at run time) reads a stale slot under this glibc and crashes the check at exit
  # (a test of the GL device run alone: "Tracer caught signal 11"); those blocks go unscanned.
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  if [ "$mode" = address ]; then
    cmake --build "$dir"
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900 "$@"
  else
    cmake --build "$dir" --target qzl_tests platform_tests fuzz_seeds fuzz_sanitizer_death \
      $(ls fuzz/targets | sed 's/^/fuzz_/; s/\.cpp$//')
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900 -R "$parsers" "$@"
  fi
else
  dir=build-tsan
  threaded='^(FileConcurrencyTest|FileManager|PackFileTest|ResourceTest|WorkerThread|MutexLock|Sound|OggDec|XAudio2Test|LoopInfoTest|WinDirChange|MemoryAreas)'
  # Tests that fork: the box watch's, and the window tests that start the game and its boxes.
  forking='^(WinBoxWatch|WindowScreenshotTest)\.'
  bash scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZL_SANITIZE=thread \
    "-DQZL_TESTS_ONLY=$threaded|$forking"
  cmake --build "$dir" --target platform_tests qzl_tests game_tests
  options="suppressions=$supp/tsan.supp:print_suppressions=0:halt_on_error=1:second_deadlock_stack=1"
  # The game's sound tools' tests match "Sound" too but stay out: in this build Mesa's driver is
  # unloaded under them, which the sanitizer refuses for a library it treats as uninstrumented.
  TSAN_OPTIONS="$options" ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900 -R "$threaded" \
    -E '^Sound(Script|Tool|Viewer)Test\.' "$@"
  # jemalloc takes every one of its locks before a fork, more than the 64 that the sanitizer's
  # deadlock detector can hold for one thread: it stops the program (exit 66) at the first fork
  # (SDL's D-Bus start, a message box). Races are still reported there.
  TSAN_OPTIONS="$options:detect_deadlocks=0" \
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900 -R "$forking" "$@"
fi
