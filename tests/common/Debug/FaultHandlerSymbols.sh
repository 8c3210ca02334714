#!/usr/bin/env bash
# The fault handler's object file (what runs in the signal handler, on a thread that may hold any
# lock of the program) calls nothing that takes the heap, stdio or a lock: every symbol it leaves
# for others to define is read, and a function of those families, or of the libraries that use
# them, fails the test with its name.
set -euo pipefail
object=${1:?the fault handler object file}
if [ ! -f "$object" ]; then
  echo "no object file: $object" >&2
  exit 1
fi
names=$(nm -u -C "$object" | sed -e 's/^ *U //')
# C functions, matched whole.
c_functions='malloc|calloc|realloc|free|posix_memalign|aligned_alloc|memalign|valloc|strdup|strndup|asprintf|vasprintf|mallocx|rallocx|sdallocx|printf|fprintf|sprintf|snprintf|vprintf|vfprintf|vsprintf|vsnprintf|dprintf|vdprintf|puts|fputs|putc|fputc|putchar|fopen|fopen64|fdopen|freopen|fclose|fflush|fwrite|fread|fgets|fgetc|getline|perror|strerror|strerror_r|strsignal|pthread_mutex_lock|pthread_mutex_trylock|pthread_mutex_timedlock|pthread_rwlock_rdlock|pthread_rwlock_wrlock|pthread_cond_wait|pthread_cond_timedwait|pthread_spin_lock|pthread_once|sem_wait|sem_timedwait|__cxa_guard_acquire|__cxa_allocate_exception|__cxa_throw|localtime|localtime_r|gmtime|mktime|getenv|setenv|putenv|unsetenv|dlopen|dlsym|dladdr|dlclose|syslog|exit|abort|atexit|iconv|iconv_open'
# C++ and the program's own: names that hold these.
cxx_parts='operator new|operator delete|std::__cxx11::basic_string|std::vector|std::basic_ostream|std::mutex|std::recursive_mutex|std::condition_variable|std::thread|QZL::Memory::|QZL::Thread::|QZL::Logger::(Log|Print|Warning|Error|Initialize|Resume|Finalize)|Win_Cp932ToUtf8|Win_Utf8ToCp932|Win_NativePath'
# The libraries that take locks and the heap of their own: SDL, Xlib, xcb, GL.
libraries='^SDL_|^X[A-Z]|^_X[A-Z]|^xcb_|^gl[A-Z]|^egl[A-Z]|^glX'
found=$( { grep -E "^(${c_functions})(@.*)?$" <<<"$names" || true
           grep -E "(${cxx_parts})" <<<"$names" || true
           grep -E "(${libraries})" <<<"$names" || true; } | sort -u)
if [ -n "$found" ]; then
  echo "the fault handler's object calls what may take the heap, stdio or a lock:" >&2
  echo "$found" >&2
  exit 1
fi
echo "$(wc -l <<<"$names") symbols, none of the heap, stdio or a lock"
