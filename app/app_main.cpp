#include "app/app.h"

// Placeholder until the command line and run sequence land.
int app_main(int, char**) { return 1; }
