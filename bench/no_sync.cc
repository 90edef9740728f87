// Loaded before the C library (LD_PRELOAD) by bench/e2e.sh, to measure what
// plim's sync points cost: the same binary, with every sync a no-op.  Never
// for real use: a run under it loses originals to a power cut.

#include <unistd.h>

extern "C" {

int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }

}  // extern "C"
