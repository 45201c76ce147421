// tarnwick-demodata: writes a day of demo load history into a SQLite file.
#include "demodata.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

// Writes a demo load history to the SQLite file named on the command line. An unknown option, an
// option without its value or a second path clears the path, so the usage text appears and the
// exit code is 2. An exception from writeFile gives 1, success gives 0.
int main(int argc, char** argv)
{
    demodata::Options opt;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--hours") && i + 1 < argc)
            opt.hours = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--step") && i + 1 < argc)
            opt.step = std::atoi(argv[++i]);
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else {
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::cerr << "usage: tarnwick-demodata [--hours N] [--step SECONDS] <file.sqlite>\n";
        return 2;
    }
    try {
        demodata::writeFile(path, opt);
    } catch (const std::exception& e) {
        std::cerr << "tarnwick-demodata: " << e.what() << "\n";
        return 1;
    }
    std::cout << "demo load history written to " << path << "\n";
    return 0;
}
