/*
 * Sets up the platform first, then runs plim and returns its status.
 */
#include "app/plim.h"
#include "platform.h"

int main(int argc, char** argv) {
  InitPlatform();
  return PlimMain(argc, argv);
}
