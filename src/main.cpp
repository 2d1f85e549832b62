// The entry point of vorlist.
#include "driver.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    return run_vorlist(argc, process_start(argc, argv));
}
