// The raw side of start_speed_bench as a program of its own, started as the application is: opens
// the library read-only, reads the book list's rows into memory and exits; 0 when it read the
// expected number of rows. Usage: start_speed_raw <database> <rows>

#include <cstdlib>

#include "raw_list_read.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return bench::timedRawRead(argv[1], std::strtoul(argv[2], nullptr, 10)) < 0 ? 1 : 0;
}
