/*
 * Runs tovikMain and passes its result on as exit status.
 */
#include "core/main.h"

int main() { return tovikMain(); }
