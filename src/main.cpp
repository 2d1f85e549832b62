// The entry point of vorlist.
#include "driver.hpp"

int main(int argc, char** argv) {
    return run_vorlist(argc, argv);
}
