/* Stands in for the installed launcher: prints the version it was built as, then its arguments. */
#include <stdio.h>

int main(int argc, char** argv) {
    puts(FAKE_APP_VERSION);
    for (int i = 1; i < argc; ++i) puts(argv[i]);
    return 0;
}
