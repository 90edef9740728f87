#include <cstdio>

#include "platform.h"

void PrintError(const char* text) { perror(text); }
