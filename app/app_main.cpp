#include "app/app.h"

#include "app/command_line.h"

int app_main(int argc, char** argv) {
    app_reset_command_line();
    if (!app_parse_command_line(argc, argv)) {
        app_show_usage();
        return 1;
    }
    return 1;
}
