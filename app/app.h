// The erase tool.
#pragma once

// Runs the tool with the program's arguments and returns its exit code.
int app_main(int argc, char** argv);
