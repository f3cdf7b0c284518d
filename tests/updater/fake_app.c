/* Stands in for the installed launcher: prints the version it was built as. */
#include <stdio.h>

int main(void) {
    puts(FAKE_APP_VERSION);
    return 0;
}
